#include "platform/volumes/Volumes.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "platform/system/GioLibrary.h"
#include "platform/volumes/internal/MountLibrary.h"

namespace fs = std::filesystem;

namespace platform::volumes {

namespace {

std::string unescape(const std::string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 3 < s.size() + 0 && std::isdigit(static_cast<unsigned char>(s[i + 1])) &&
        std::isdigit(static_cast<unsigned char>(s[i + 2])) && std::isdigit(static_cast<unsigned char>(s[i + 3]))) {
      out.push_back(static_cast<char>(std::stoi(s.substr(i + 1, 3), nullptr, 8)));
      i += 3;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

std::string readSmall(const fs::path& p) {
  std::ifstream in(p);
  std::string s;
  std::getline(in, s);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\n')) s.pop_back();
  return s;
}

}  // namespace

std::vector<MountEntry> parseMountInfo(const std::string& text) {
  std::vector<MountEntry> out;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    // id parent major:minor root mountpoint options [optional fields...] - fstype source superoptions
    std::istringstream f(line);
    std::string id, parent, devno, root, mountPoint, options;
    if (!(f >> id >> parent >> devno >> root >> mountPoint >> options)) continue;
    std::string word;
    bool dash = false;
    while (f >> word) {
      if (word == "-") { dash = true; break; }
    }
    MountEntry e;
    if (!dash || !(f >> e.fsType >> e.source)) continue;
    const auto colon = devno.find(':');
    if (colon == std::string::npos) continue;
    try {
      e.major = static_cast<unsigned>(std::stoul(devno.substr(0, colon)));
      e.minor = static_cast<unsigned>(std::stoul(devno.substr(colon + 1)));
    } catch (...) {
      continue;
    }
    e.mountPoint = unescape(mountPoint);
    e.source = unescape(e.source);
    e.readOnly = options == "ro" || options.rfind("ro,", 0) == 0;
    out.push_back(std::move(e));
  }
  return out;
}

Protocol protocolOf(unsigned major, unsigned minor, const fs::path& sysRoot) {
  if (major == 0) return Protocol::kOther;  // no block device: network, tmpfs, fuse
  std::error_code ec;
  const fs::path link = sysRoot / "dev/block" / (std::to_string(major) + ":" + std::to_string(minor));
  fs::path target = fs::read_symlink(link, ec);
  if (ec) return Protocol::kOther;
  if (target.is_relative()) target = (link.parent_path() / target).lexically_normal();
  const std::string t = target.string();
  if (target.filename().string().rfind("loop", 0) == 0 || t.find("/virtual/block/loop") != std::string::npos)
    return Protocol::kDiskImage;
  if (t.find("/usb") != std::string::npos) return Protocol::kUSB;
  if (t.find("/mmc") != std::string::npos) return Protocol::kSecureDigital;
  return Protocol::kOther;
}

std::vector<Volume> removableVolumes(const std::string& mountInfo, const fs::path& sysRoot) {
  std::vector<Volume> out;
  std::set<std::pair<unsigned, unsigned>> seen;
  for (const auto& e : parseMountInfo(mountInfo)) {
    if (!seen.insert({e.major, e.minor}).second) continue;
    const Protocol p = protocolOf(e.major, e.minor, sysRoot);
    if (p == Protocol::kOther) continue;
    Volume v;
    v.bsdName = fs::path(e.source).filename().string();
    v.mountPoint = e.mountPoint;
    v.protocol = p;
    v.readOnly = e.readOnly;
    if (p == Protocol::kDiskImage) {
      v.deviceModel = "Disk Image";
    } else {
      std::error_code ec;
      fs::path dev = fs::canonical(sysRoot / "dev/block" / (std::to_string(e.major) + ":" + std::to_string(e.minor)), ec);
      // A partition's model is its disk's.
      for (int up = 0; up < 3 && !ec && !dev.empty(); ++up, dev = dev.parent_path()) {
        if (fs::exists(dev / "device/model", ec)) {
          v.deviceModel = readSmall(dev / "device/model");
          break;
        }
      }
    }
    out.push_back(std::move(v));
  }
  return out;
}

std::vector<Volume> currentRemovableVolumes() {
  std::ifstream in("/proc/self/mountinfo");
  std::stringstream s;
  s << in.rdbuf();
  return removableVolumes(s.str());
}

struct MountWatcher::State {
  std::function<void()> changed;
  const MountFunctions* mount = nullptr;  // set with monitor
  libmnt_monitor* monitor = nullptr;
  int stopFd = -1;
  std::thread thread;
};

MountWatcher::MountWatcher(std::function<void()> changed) : d_(std::make_unique<State>()) {
  d_->changed = std::move(changed);
  const MountFunctions* mount = mountLibrary();
  if (!mount) return;  // never running: logged once
  d_->mount = mount;
  d_->monitor = mount->mnt_new_monitor();
  if (!d_->monitor || mount->mnt_monitor_enable_kernel(d_->monitor, 1) < 0) return;
  const int fd = mount->mnt_monitor_get_fd(d_->monitor);
  d_->stopFd = ::eventfd(0, EFD_CLOEXEC);
  if (fd < 0 || d_->stopFd < 0) return;
  State* s = d_.get();
  d_->thread = std::thread([s, fd] {
    pollfd fds[2] = {{fd, POLLIN, 0}, {s->stopFd, POLLIN, 0}};
    for (;;) {
      if (::poll(fds, 2, -1) < 0) continue;
      if (fds[1].revents) return;
      bool any = false;
      const char* file = nullptr;
      while (s->mount->mnt_monitor_next_change(s->monitor, &file, nullptr) == 0) any = true;
      if (any && s->changed) s->changed();
    }
  });
}

MountWatcher::~MountWatcher() {
  stop();
  if (d_->monitor) d_->mount->mnt_unref_monitor(d_->monitor);
  if (d_->stopFd >= 0) ::close(d_->stopFd);
}

bool MountWatcher::isRunning() const { return d_->thread.joinable(); }

void MountWatcher::stop() {
  if (!d_->thread.joinable()) return;
  const std::uint64_t one = 1;
  (void)!::write(d_->stopFd, &one, sizeof one);
  d_->thread.join();
}

bool unmount(const std::string& mountPoint, Error* error, const std::string& busAddress) {
  auto fail = [&](const std::string& message) {
    if (error) *error = Error("org.freedesktop.UDisks2", -1, message);
    return false;
  };
  std::string why;
  const GioFunctions* gio = gioLibrary(&why);
  if (!gio) return fail(why);
  GError* gerror = nullptr;
  GDBusConnection* bus =
      busAddress.empty()
          ? gio->g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, &gerror)
          : gio->g_dbus_connection_new_for_address_sync(
                busAddress.c_str(),
                static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                  G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                nullptr, nullptr, &gerror);
  if (!bus) {
    std::string m = gerror ? gerror->message : "no system bus";
    if (gerror) g_error_free(gerror);
    return fail(m);
  }
  GVariant* objects = gio->g_dbus_connection_call_sync(
      bus, "org.freedesktop.UDisks2", "/org/freedesktop/UDisks2", "org.freedesktop.DBus.ObjectManager",
      "GetManagedObjects", nullptr, G_VARIANT_TYPE("(a{oa{sa{sv}}})"), G_DBUS_CALL_FLAGS_NONE, 30000, nullptr, &gerror);
  if (!objects) {
    std::string m = gerror ? gerror->message : "udisks2 did not answer";
    if (gerror) g_error_free(gerror);
    gio->g_object_unref(bus);
    return fail(m);
  }
  std::string objectPath;
  GVariantIter* it = nullptr;
  g_variant_get(objects, "(a{oa{sa{sv}}})", &it);
  const gchar* path = nullptr;
  GVariant* interfaces = nullptr;
  while (objectPath.empty() && g_variant_iter_loop(it, "{&o@a{sa{sv}}}", &path, &interfaces)) {
    GVariant* fsProps = g_variant_lookup_value(interfaces, "org.freedesktop.UDisks2.Filesystem", nullptr);
    if (!fsProps) continue;
    GVariant* points = g_variant_lookup_value(fsProps, "MountPoints", G_VARIANT_TYPE("aay"));
    if (points) {
      for (gsize i = 0; i < g_variant_n_children(points); ++i) {
        GVariant* p = g_variant_get_child_value(points, i);
        gsize n = 0;
        const char* bytes = static_cast<const char*>(g_variant_get_fixed_array(p, &n, 1));
        std::string point(bytes, n);
        while (!point.empty() && point.back() == '\0') point.pop_back();
        if (point == mountPoint) objectPath = path;
        g_variant_unref(p);
      }
      g_variant_unref(points);
    }
    g_variant_unref(fsProps);
  }
  g_variant_iter_free(it);
  g_variant_unref(objects);
  if (objectPath.empty()) {
    gio->g_object_unref(bus);
    return fail("udisks2 knows no file system at " + mountPoint);
  }
  GVariantBuilder options;
  g_variant_builder_init(&options, G_VARIANT_TYPE("a{sv}"));
  GVariant* reply = gio->g_dbus_connection_call_sync(bus, "org.freedesktop.UDisks2", objectPath.c_str(),
                                                "org.freedesktop.UDisks2.Filesystem", "Unmount",
                                                g_variant_new("(a{sv})", &options), nullptr, G_DBUS_CALL_FLAGS_NONE,
                                                30000, nullptr, &gerror);
  gio->g_object_unref(bus);
  if (!reply) {
    std::string m = gerror ? gerror->message : "unmount refused";
    if (gerror) {
      gio->g_dbus_error_strip_remote_error(gerror);
      m = gerror->message;
      g_error_free(gerror);
    }
    return fail(m);
  }
  g_variant_unref(reply);
  return true;
}

}  // namespace platform::volumes
