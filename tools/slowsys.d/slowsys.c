/* Preloaded by tools/slowsys: before each read, recv, write and send (and
 * their recvfrom and sendto forms) the calling thread first burns
 * SLOWSYS_US microseconds of its own processor time (default 2), as a
 * system call costs on a busy virtual machine. Processor time, not a sleep:
 * a loaded machine takes the time from the program's own thread, so the
 * program's verdicts must hold when its reads take longer to run. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

static long cost_ns(void)
{
    static long ns = -1; /* every thread computes the same value: a race without harm */
    long v = __atomic_load_n(&ns, __ATOMIC_RELAXED);
    if (v < 0) {
        const char *e = getenv("SLOWSYS_US");
        v = (long)((e && *e ? atof(e) : 2.0) * 1000.0);
        if (v < 0)
            v = 0;
        __atomic_store_n(&ns, v, __ATOMIC_RELAXED);
    }
    return v;
}

static long long thread_ns(void)
{
    struct timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return (long long)t.tv_sec * 1000000000LL + t.tv_nsec;
}

static void burn(void)
{
    const long ns = cost_ns();
    if (ns == 0)
        return;
    const long long start = thread_ns();
    while (thread_ns() - start < ns) {
    }
}

/* The libc function behind ours, looked up once (a repeated lookup is harmless). */
#define REAL(name)                                                                     \
    static __typeof__(name) *real;                                                     \
    __typeof__(name) *f = __atomic_load_n(&real, __ATOMIC_RELAXED);                    \
    if (!f) {                                                                          \
        f = (__typeof__(name) *)dlsym(RTLD_NEXT, #name);                               \
        __atomic_store_n(&real, f, __ATOMIC_RELAXED);                                  \
    }

ssize_t read(int fd, void *buf, size_t n)
{
    REAL(read);
    burn();
    return f(fd, buf, n);
}

ssize_t write(int fd, const void *buf, size_t n)
{
    REAL(write);
    burn();
    return f(fd, buf, n);
}

ssize_t recv(int fd, void *buf, size_t n, int flags)
{
    REAL(recv);
    burn();
    return f(fd, buf, n, flags);
}

ssize_t send(int fd, const void *buf, size_t n, int flags)
{
    REAL(send);
    burn();
    return f(fd, buf, n, flags);
}

ssize_t recvfrom(int fd, void *buf, size_t n, int flags, struct sockaddr *from, socklen_t *len)
{
    REAL(recvfrom);
    burn();
    return f(fd, buf, n, flags, from, len);
}

ssize_t sendto(int fd, const void *buf, size_t n, int flags, const struct sockaddr *to, socklen_t len)
{
    REAL(sendto);
    burn();
    return f(fd, buf, n, flags, to, len);
}
