/* Does not compile: a missing declaration. */
#include <stdio.h>

int main(void)
{
    printf("Meu pid e: %d \n", meu_pid);
    return 0;
}
