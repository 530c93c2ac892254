/* SPDX-License-Identifier: MIT */
/* A stand-in for the kernel's clock, loaded with LD_PRELOAD into corvel.
 *
 * It answers clock_gettime(CLOCK_REALTIME), gettimeofday, settimeofday,
 * clock_settime and the raw syscall() forms of them from memory, so that no
 * test ever reaches the machine's real clock. Settings, from the environment:
 *   FAKE_KERNEL_UTC      seconds since 1970 (UTC) the clock reads
 *   FAKE_KERNEL_REAL_CLOCK  1: the clock reads the machine's real time
 *                        (for a program that also waits on it), the zone
 *                        stays the fake one
 *   FAKE_KERNEL_CLOCK    file that holds the UTC seconds the clock read
 *                        when the file was last written; from then on the
 *                        clock runs with the real one. Replacing the file
 *                        (a rename) steps the clock: as the kernel does, a
 *                        timerfd on CLOCK_REALTIME armed with
 *                        TFD_TIMER_CANCEL_ON_SET then wakes, its read fails
 *                        with ECANCELED, and so does its next arming
 *   FAKE_KERNEL_NSEC     nanoseconds within that second
 *   FAKE_KERNEL_ZONE     tz_minuteswest before the run (default 0)
 *   FAKE_KERNEL_REFUSE   EPERM or EINVAL: refuse every zone write with it
 *   FAKE_KERNEL_SIGTERM  1: raise SIGTERM inside the zone write
 *   FAKE_KERNEL_STATE    file that holds the zone across processes (a
 *                        launcher and the corvel it runs): read at every
 *                        read of the zone, written at every write
 *   FAKE_KERNEL_LOG      file that receives one line per event:
 *                        "loaded", "zone N", "refused N ERRNO", "time"
 * Like the real kernel it refuses zones beyond +-900 minutes with EINVAL.
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <libgen.h>
#include <pthread.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

static int zone;

static void Log(const char* format, ...) {
  const char* path = getenv("FAKE_KERNEL_LOG");
  if (path == NULL) return;
  char line[128];
  va_list args;
  va_start(args, format);
  int n = vsnprintf(line, sizeof line - 1, format, args);
  va_end(args);
  line[n++] = '\n';
  int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd >= 0) {
    ssize_t ignored = write(fd, line, (size_t)n);
    (void)ignored;
    close(fd);
  }
}

static long EnvNumber(const char* name, long fallback) {
  const char* text = getenv(name);
  return text != NULL ? strtol(text, NULL, 10) : fallback;
}

__attribute__((constructor)) static void Load(void) {
  zone = (int)EnvNumber("FAKE_KERNEL_ZONE", 0);
  Log("loaded");
}

/* The zone shared through FAKE_KERNEL_STATE, when it names a file. */
static void LoadState(void) {
  const char* path = getenv("FAKE_KERNEL_STATE");
  if (path == NULL) return;
  FILE* f = fopen(path, "r");
  if (f == NULL) return;
  int value;
  if (fscanf(f, "%d", &value) == 1) zone = value;
  fclose(f);
}

static void SaveState(void) {
  const char* path = getenv("FAKE_KERNEL_STATE");
  if (path == NULL) return;
  FILE* f = fopen(path, "w");
  if (f == NULL) return;
  fprintf(f, "%d\n", zone);
  fclose(f);
}

static int RealNow(struct timespec* ts) {
  static int (*real)(clockid_t, struct timespec*) = NULL;
  if (real == NULL) real = (int (*)(clockid_t, struct timespec*))dlsym(RTLD_NEXT, "clock_gettime");
  return real(CLOCK_REALTIME, ts);
}

/* FAKE_KERNEL_CLOCK: the fake clock less the real one, in nanoseconds. */
static int ClockOffset(long long* offset) {
  const char* path = getenv("FAKE_KERNEL_CLOCK");
  if (path == NULL) return 0;
  for (int attempt = 0; attempt < 100; ++attempt) {
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue; /* between the unlink and the rename of a writer */
    char text[64];
    ssize_t n = read(fd, text, sizeof text - 1);
    struct stat st;
    int stated = fstat(fd, &st);
    close(fd);
    if (n <= 0 || stated != 0) continue;
    text[n] = '\0';
    long long seconds = strtoll(text, NULL, 10);
    *offset =
        seconds * 1000000000LL - ((long long)st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec);
    return 1;
  }
  return 0;
}

static int ReadNow(struct timespec* ts) {
  long long offset = 0;
  if (ClockOffset(&offset)) {
    RealNow(ts);
    long long ns = (long long)ts->tv_sec * 1000000000LL + ts->tv_nsec + offset;
    ts->tv_sec = (time_t)(ns / 1000000000LL);
    ts->tv_nsec = (long)(ns % 1000000000LL);
    return 0;
  }
  if (getenv("FAKE_KERNEL_REAL_CLOCK") != NULL) return RealNow(ts);
  ts->tv_sec = (time_t)EnvNumber("FAKE_KERNEL_UTC", 0);
  ts->tv_nsec = EnvNumber("FAKE_KERNEL_NSEC", 0);
  return 0;
}

/* The process's one timerfd on CLOCK_REALTIME, under FAKE_KERNEL_CLOCK: a
 * real one on the real clock, its instants moved by the offset, and a
 * thread that sees the clock file replaced. */
static int timer = -1;
static int canceled;
static pthread_mutex_t timerLock = PTHREAD_MUTEX_INITIALIZER;

static void* WatchClock(void* unused) {
  (void)unused;
  char copy[4096];
  snprintf(copy, sizeof copy, "%s", getenv("FAKE_KERNEL_CLOCK"));
  char name[256];
  snprintf(name, sizeof name, "%s", basename(copy));
  snprintf(copy, sizeof copy, "%s", getenv("FAKE_KERNEL_CLOCK"));
  int files = inotify_init1(IN_CLOEXEC);
  if (files < 0 || inotify_add_watch(files, dirname(copy), IN_MOVED_TO | IN_CLOSE_WRITE) < 0)
    return NULL;
  for (;;) {
    char buffer[4096] __attribute__((aligned(8)));
    ssize_t n = read(files, buffer, sizeof buffer);
    if (n <= 0) continue;
    int stepped = 0;
    for (ssize_t at = 0; at < n;) {
      const struct inotify_event* event = (const struct inotify_event*)(buffer + at);
      if (event->len > 0 && strcmp(event->name, name) == 0) stepped = 1;
      at += (ssize_t)(sizeof *event + event->len);
    }
    if (!stepped) continue;
    /* As the kernel's clock_was_set: mark the timer and wake its readers. */
    pthread_mutex_lock(&timerLock);
    canceled = 1;
    struct itimerspec now = {{0, 0}, {0, 1}};
    timerfd_settime(timer, 0, &now, NULL);
    pthread_mutex_unlock(&timerLock);
  }
}

int timerfd_create(int clock, int flags) {
  int fd = (int)syscall(SYS_timerfd_create, clock, flags);
  if (fd >= 0 && clock == CLOCK_REALTIME && getenv("FAKE_KERNEL_CLOCK") != NULL && timer < 0) {
    timer = fd;
    pthread_t thread;
    pthread_create(&thread, NULL, WatchClock, NULL);
  }
  return fd;
}

int timerfd_settime(int fd, int flags, const struct itimerspec* value, struct itimerspec* old) {
  if (fd != timer || (flags & TFD_TIMER_ABSTIME) == 0) {
    return (int)syscall(SYS_timerfd_settime, fd, flags, value, old);
  }
  long long offset = 0;
  ClockOffset(&offset);
  long long ns =
      (long long)value->it_value.tv_sec * 1000000000LL + value->it_value.tv_nsec - offset;
  struct itimerspec real = *value;
  real.it_value.tv_sec = (time_t)(ns / 1000000000LL);
  real.it_value.tv_nsec = (long)(ns % 1000000000LL);
  pthread_mutex_lock(&timerLock);
  int result = (int)syscall(SYS_timerfd_settime, fd, TFD_TIMER_ABSTIME, &real, old);
  /* Armed all the same, and the step since the last arming is reported. */
  if (result == 0 && canceled) {
    canceled = 0;
    errno = ECANCELED;
    result = -1;
  }
  pthread_mutex_unlock(&timerLock);
  return result;
}

ssize_t read(int fd, void* buffer, size_t count) {
  if (fd == timer && timer >= 0) {
    pthread_mutex_lock(&timerLock);
    if (canceled) {
      canceled = 0;
      unsigned long long drained;
      (void)syscall(SYS_read, fd, &drained, sizeof drained);
      pthread_mutex_unlock(&timerLock);
      errno = ECANCELED;
      return -1;
    }
    pthread_mutex_unlock(&timerLock);
  }
  return syscall(SYS_read, fd, buffer, count);
}

static int Fail(int error) {
  errno = error;
  return -1;
}

static int FakeGet(struct timeval* tv, struct timezone* tz) {
  if (tv != NULL) {
    struct timespec ts;
    ReadNow(&ts);
    tv->tv_sec = ts.tv_sec;
    tv->tv_usec = ts.tv_nsec / 1000;
  }
  if (tz != NULL) {
    /* As a bad pointer would: the one way the kernel refuses the read. */
    if (getenv("FAKE_KERNEL_UNREADABLE") != NULL) return Fail(EFAULT);
    LoadState();
    tz->tz_minuteswest = zone;
    tz->tz_dsttime = 0;
  }
  return 0;
}

static int FakeSet(const struct timeval* tv, const struct timezone* tz) {
  if (tv != NULL) {
    Log("time");
    return Fail(EPERM);
  }
  if (tz == NULL) return 0;
  const char* refuse = getenv("FAKE_KERNEL_REFUSE");
  int error = 0;
  if (refuse != NULL && strcmp(refuse, "EPERM") == 0)
    error = EPERM;
  else if (refuse != NULL && strcmp(refuse, "EINVAL") == 0)
    error = EINVAL;
  else if (tz->tz_minuteswest > 900 || tz->tz_minuteswest < -900)
    error = EINVAL;
  if (error != 0) {
    Log("refused %d %s", tz->tz_minuteswest, error == EPERM ? "EPERM" : "EINVAL");
    return Fail(error);
  }
  zone = tz->tz_minuteswest;
  SaveState();
  Log("zone %d dst %d", tz->tz_minuteswest, tz->tz_dsttime);
  if (EnvNumber("FAKE_KERNEL_SIGTERM", 0) == 1) raise(SIGTERM);
  return 0;
}

int clock_gettime(clockid_t clock, struct timespec* ts) {
  if (clock == CLOCK_REALTIME) return ReadNow(ts);
  static int (*real)(clockid_t, struct timespec*);
  if (real == NULL) real = (int (*)(clockid_t, struct timespec*))dlsym(RTLD_NEXT, "clock_gettime");
  return real(clock, ts);
}

int clock_settime(clockid_t clock, const struct timespec* ts) {
  (void)clock;
  (void)ts;
  Log("time");
  return Fail(EPERM);
}

int gettimeofday(struct timeval* tv, void* tz) {
  return FakeGet(tv, (struct timezone*)tz);
}

int settimeofday(const struct timeval* tv, const struct timezone* tz) {
  return FakeSet(tv, tz);
}

long syscall(long number, ...) {
  va_list args;
  va_start(args, number);
  /* Only the arguments that the call takes are read. */
  long a0 = va_arg(args, long);
  long a1 = va_arg(args, long);
  long result;
  switch (number) {
    case SYS_gettimeofday:
      result = FakeGet((struct timeval*)a0, (struct timezone*)a1);
      break;
    case SYS_settimeofday:
      result = FakeSet((const struct timeval*)a0, (const struct timezone*)a1);
      break;
    case SYS_clock_settime:
      result = clock_settime((clockid_t)a0, (const struct timespec*)a1);
      break;
    case SYS_clock_gettime:
      result = clock_gettime((clockid_t)a0, (struct timespec*)a1);
      break;
    default: {
      /* Any other call: forward it with the most arguments a call takes. */
      long a2 = va_arg(args, long), a3 = va_arg(args, long), a4 = va_arg(args, long),
           a5 = va_arg(args, long);
      static long (*real)(long, ...);
      if (real == NULL) real = (long (*)(long, ...))dlsym(RTLD_NEXT, "syscall");
      result = real(number, a0, a1, a2, a3, a4, a5);
    }
  }
  va_end(args);
  return result;
}
