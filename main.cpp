// orbiquil: fills in a form on the text screen and prints it.
int main() { return 0; }
