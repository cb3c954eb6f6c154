// Placeholder: the dialog driver is being written.
int main() { return 0; }
