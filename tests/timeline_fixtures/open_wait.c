// Sleeps far longer than any run: its wait is still open at the end.
#include <unistd.h>

int main(void)
{
    sleep(100);
    return 0;
}
