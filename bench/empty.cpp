// The cost of starting a C++ program and ending it, nothing else.
int main() {
    return 1;
}
