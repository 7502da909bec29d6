/* The least a reader of the same keyboard can do, as the reference: libevdev
 * on the device, poll, and one line per right Alt press or release. */
#include <errno.h>
#include <fcntl.h>
#include <libevdev/libevdev.h>
#include <poll.h>
#include <stdio.h>
#include <unistd.h>

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  int fd = open(argv[1], O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  struct libevdev* device;
  if (fd < 0 || libevdev_new_from_fd(fd, &device) < 0) return 1;
  setvbuf(stdout, NULL, _IOLBF, 0);
  printf("ready\n");
  for (;;) {
    struct pollfd p = {fd, POLLIN, 0};
    if (poll(&p, 1, -1) < 0) return 1;
    struct input_event event;
    int rc;
    while ((rc = libevdev_next_event(device, LIBEVDEV_READ_FLAG_NORMAL, &event)) >= 0)
      if (rc == LIBEVDEV_READ_STATUS_SUCCESS && event.type == EV_KEY && event.code == KEY_RIGHTALT)
        printf(event.value ? "down\n" : "up\n");
    if (rc != -EAGAIN) return 0;
  }
}
