// zapok: the installer's program entry.
int main() { return 0; }
