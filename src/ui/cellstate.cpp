// cellstate
