// One write of 5000 bytes, more than the trace keeps of it.
#include <string.h>
#include <unistd.h>

int main(void)
{
    static char line[5001];
    memset(line, 'x', 5000);
    line[5000] = '\n';
    return write(1, line, sizeof line) == (ssize_t)sizeof line ? 0 : 1;
}
