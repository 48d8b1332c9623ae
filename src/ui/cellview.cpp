// cellview
