/* Hostile source: the preprocessor waits on standard input for good. */
#include "/dev/stdin"

int main(void) { return 0; }
