
/*
 * Gives the tests one shared desktop and the helpers that look at its effects. The first
 * Desk::get() starts the X server and paints the scene; later calls reuse both, so grab state
 * carries over from test to test. The event helpers take lines from a Process in the order they
 * were written, each line once. The remaining helpers read /proc, directories and PNG files afresh
 * on each call, so they can be polled while the tool runs.
 */
#include "tests/e2e/grab-agent/agent_fixture.h"

#include <X11/XKBlib.h>
#include <dirent.h>
#include <gtest/gtest.h>
#include <png.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>

namespace grabtest {
namespace {

// A window that shows its content from a background pixmap, so the server
// repaints it by itself whenever a capture program draws over it.
Window backgroundWindow(Display* d, const Box& box, Pixmap tile, unsigned long pixel) {
  XSetWindowAttributes attributes{};
  // Keeps a window manager from moving or framing the window, so the box is its exact place on the
  // root.
  attributes.override_redirect = True;
  unsigned long mask = CWOverrideRedirect;
  if (tile != None) {
    attributes.background_pixmap = tile;
    mask |= CWBackPixmap;
  } else {
    attributes.background_pixel = pixel;
    mask |= CWBackPixel;
  }
  Window w = XCreateWindow(d, DefaultRootWindow(d), box.x, box.y, box.width, box.height, 0,
                           CopyFromParent, InputOutput, CopyFromParent, mask, &attributes);
  XMapRaised(d, w);
  return w;
}

// A failed attribute query counts as not viewable.
bool viewable(Display* d, Window w) {
  XWindowAttributes a;
  return XGetWindowAttributes(d, w, &a) && a.map_state == IsViewable;
}

}  // namespace

Desk& Desk::get() {
  static Desk desk;
  return desk;
}

// The server must exist before the input connection opens its display, so server_ has to stay
// declared ahead of input_.
Desk::Desk() : server_(twoMonitors()), input_(server_.display()) {
  Display* d = display();
  Window root = DefaultRootWindow(d);
  // A 48 x 48 tile of 8 x 8 squares in many colours: any area of a few
  // pixels across is far from uniform.
  Pixmap tile = XCreatePixmap(d, root, 48, 48, DefaultDepth(d, DefaultScreen(d)));
  GC gc = XCreateGC(d, tile, 0, nullptr);
  for (int row = 0; row < 6; ++row) {
    for (int column = 0; column < 6; ++column) {
      // The masks keep a channel from spilling into its neighbour: row 5, column 5 gives red 265,
      // stored as 9, green 255, and blue 460, stored as 204.
      unsigned long red = (row * 40 + column * 13) & 0xFF;
      unsigned long green = (column * 45 + 30) & 0xFF;
      unsigned long blue = ((row + column) * 37 + 90) & 0xFF;
      XSetForeground(d, gc, (red << 16) | (green << 8) | blue);
      XFillRectangle(d, tile, gc, column * 8, row * 8, 8, 8);
    }
  }
  XFreeGC(d, gc);
  // 3360 is the two monitor widths, 1440 + 1920. This window is mapped first so that the uniform
  // block is raised above it.
  Window pattern = backgroundWindow(d, {0, 0, 3360, 1080}, tile, 0);
  Window uniform = backgroundWindow(d, kUniform, None, 0x3C6E91);
  // Without this selection no crossing events arrive and grabbed() would stay false.
  XSelectInput(d, pattern, EnterWindowMask | LeaveWindowMask);
  XSelectInput(d, uniform, EnterWindowMask | LeaveWindowMask);
  XSync(d, False);
  eventually([&] { return viewable(d, pattern) && viewable(d, uniform); });
}

bool Desk::grabbed() {
  Display* d = display();
  // The round trip brings in events the server has already generated, so the loop below sees them
  // all.
  XSync(d, False);
  while (XPending(d) > 0) {
    XEvent event;
    XNextEvent(d, &event);
    // Ordinary pointer movement has mode NotifyNormal and is ignored. The last grab or ungrab
    // event wins, and with none queued the previous answer stands.
    if (event.type == LeaveNotify && event.xcrossing.mode == NotifyGrab) grabbed_ = true;
    if (event.type == EnterNotify && event.xcrossing.mode == NotifyUngrab) grabbed_ = false;
  }
  return grabbed_;
}

unsigned Desk::lockedModifiers() {
  XkbStateRec state{};
  XkbGetState(display(), XkbUseCoreKbd, &state);
  return state.locked_mods;
}

bool Desk::waitForGrab(bool held, Millis timeout) {
  return eventually([&] { return grabbed() == held; }, timeout);
}

uint32_t Desk::monitorNumber(const char* name) {
  // True means look up only: a name the server does not know gives 0 and no atom is created.
  return static_cast<uint32_t>(XInternAtom(display(), name, True));
}

std::optional<Json> nextEvent(Process& process, Millis timeout) {
  auto line = process.readLine(timeout);
  if (!line) return std::nullopt;
  // Exceptions are off, so malformed text becomes a discarded value. It fails the check below but
  // is still returned, and only a missing line gives nullopt.
  Json parsed = Json::parse(*line, nullptr, false);
  EXPECT_TRUE(parsed.is_object()) << "not one JSON object: " << *line;
  return parsed;
}

void expectEvent(Process& process, const std::string& name, Millis timeout) {
  auto event = nextEvent(process, timeout);
  // A fatal assertion leaves only this helper; the calling test carries on.
  ASSERT_TRUE(event) << "no \"" << name << "\" line; stderr: " << process.errors();
  // The whole object is compared, so an extra member fails too.
  EXPECT_EQ(*event, (Json{{"event", name}}));
}

void expectSilence(Process& process, Millis period) {
  auto line = process.readLine(period);
  EXPECT_FALSE(line) << "unexpected line: " << *line;
}

std::vector<pid_t> scrotChildren(pid_t parent) {
  std::vector<pid_t> found;
  DIR* proc = opendir("/proc");
  if (!proc) return found;
  while (dirent* entry = readdir(proc)) {
    // Names that are not numbers, such as "self", convert to 0 and are skipped.
    pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
    if (pid <= 0) continue;
    std::ifstream in("/proc/" + std::string(entry->d_name) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A command name may itself hold spaces or parentheses, hence the first "(" and the last ")".
    // From "812 (scrot) S 790" come scrot, S and parent 790. A process that ended meanwhile leaves
    // empty text and is skipped.
    auto open = stat.find('('), close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    std::string name = stat.substr(open + 1, close - open - 1);
    std::istringstream rest(stat.substr(close + 1));
    char state = 0;
    pid_t ppid = 0;
    rest >> state >> ppid;
    if (name == "scrot" && ppid == parent && state != 'Z') found.push_back(pid);
  }
  closedir(proc);
  return found;
}

// Arguments in cmdline each end with a NUL, so empty ones are kept. A process that is gone yields
// an empty list.
std::vector<std::string> commandLine(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
  std::vector<std::string> args;
  std::string arg;
  while (std::getline(in, arg, '\0')) args.push_back(arg);
  return args;
}

bool gone(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  if (!in) return true;
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto close = stat.rfind(')');
  // The state letter stands two places after the last ")": in "812 (scrot) Z 1" that is index 10,
  // then 12.
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z';
}

std::string readFile(const std::string& path) {
  struct stat st {};
  // Follows links, and turns away directories and pipes before they are opened.
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::vector<std::string> listDir(const std::string& path) {
  std::vector<std::string> names;
  DIR* dir = opendir(path.c_str());
  if (!dir) return names;
  while (dirent* entry = readdir(dir)) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(dir);
  // readdir gives no fixed order, and tests compare the result with literal lists.
  std::sort(names.begin(), names.end());
  return names;
}

int fileMode(const std::string& path) {
  struct stat st {};
  // lstat describes a link itself, so a dangling link still counts as existing.
  if (::lstat(path.c_str(), &st) != 0) return -1;
  return static_cast<int>(st.st_mode & 07777);
}

std::optional<std::pair<int, int>> pngSize(const std::string& path) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return std::nullopt;
  // Must be set before the buffer is sized: at four bytes a pixel, 100 x 50 needs 20000.
  image.format = PNG_FORMAT_RGBA;
  std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
  // The first call read only the header; this one decodes every row, which is what exposes a
  // truncated file.
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
    png_image_free(&image);
    return std::nullopt;
  }
  return std::pair<int, int>(static_cast<int>(image.width), static_cast<int>(image.height));
}

void writePng(const std::string& path, int width, int height, uint32_t (*pixel)(int x, int y)) {
  // The cast comes first so that the product is computed in size_t, not int.
  std::vector<uint8_t> data(static_cast<size_t>(width) * height * 4);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      uint32_t p = pixel(x, y);  // 0xRRGGBBAA
      uint8_t* out = &data[(static_cast<size_t>(y) * width + x) * 4];
      // Bytes go out in R, G, B, A order whatever the machine's endianness: 0x3C6E91FF becomes 3C,
      // 6E, 91, FF.
      out[0] = p >> 24, out[1] = (p >> 16) & 0xFF, out[2] = (p >> 8) & 0xFF, out[3] = p & 0xFF;
    }
  }
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = PNG_FORMAT_RGBA;
  // A row stride of 0 tells libpng the rows are packed without padding, as data is.
  ASSERT_TRUE(png_image_write_to_file(&image, path.c_str(), 0, data.data(), 0, nullptr));
}

bool isCaptureName(const std::string& name) {
  static const std::regex pattern(
      "Screenshot-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\.png");
  // The whole string must match, so a name with a folder in front is refused.
  return std::regex_match(name, pattern);
}

}  // namespace grabtest
