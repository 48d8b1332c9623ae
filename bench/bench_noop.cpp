// Loads the same shared libraries as abholscout and returns at once: the floor under the start
// of `abholscout --self-test` (the link keeps every library, used or not; see CMakeLists.txt).
int main()
{
    return 0;
}
