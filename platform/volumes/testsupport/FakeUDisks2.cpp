#include "platform/volumes/testsupport/FakeUDisks2.h"

#include <gio/gio.h>

#include <algorithm>
#include <future>
#include <thread>

namespace platform::volumes::testing {

namespace {

constexpr const char* kIntrospection =
    "<node>"
    " <interface name='org.freedesktop.DBus.ObjectManager'>"
    "  <method name='GetManagedObjects'><arg type='a{oa{sa{sv}}}' direction='out'/></method>"
    " </interface>"
    " <interface name='org.freedesktop.UDisks2.Filesystem'>"
    "  <method name='Unmount'><arg type='a{sv}' direction='in'/></method>"
    " </interface>"
    "</node>";

constexpr const char* kDevicesPath = "/org/freedesktop/UDisks2/block_devices";

struct Mount {
  std::string device, mountPoint;
  bool busy = false;
};

}  // namespace

struct FakeUDisks2::Impl {
  mutable std::mutex mu;  // guards mounts and calls
  std::vector<Mount> mounts;
  std::vector<std::string> calls;

  GSubprocess* daemon = nullptr;
  GMainContext* context = nullptr;
  GMainLoop* loop = nullptr;
  GDBusConnection* connection = nullptr;
  GDBusNodeInfo* node = nullptr;
  std::thread thread;

  static void managerCall(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
                          GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    GVariantBuilder objects;
    g_variant_builder_init(&objects, G_VARIANT_TYPE("a{oa{sa{sv}}}"));
    std::lock_guard lock(self->mu);
    for (const auto& m : self->mounts) {
      GVariantBuilder points;
      g_variant_builder_init(&points, G_VARIANT_TYPE("aay"));
      g_variant_builder_add_value(&points, g_variant_new_bytestring(m.mountPoint.c_str()));
      GVariantBuilder props;
      g_variant_builder_init(&props, G_VARIANT_TYPE("a{sv}"));
      g_variant_builder_add(&props, "{sv}", "MountPoints", g_variant_builder_end(&points));
      GVariantBuilder interfaces;
      g_variant_builder_init(&interfaces, G_VARIANT_TYPE("a{sa{sv}}"));
      g_variant_builder_add(&interfaces, "{s@a{sv}}", "org.freedesktop.UDisks2.Filesystem", g_variant_builder_end(&props));
      const std::string path = std::string(kDevicesPath) + "/" + m.device;
      g_variant_builder_add(&objects, "{o@a{sa{sv}}}", path.c_str(), g_variant_builder_end(&interfaces));
    }
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(@a{oa{sa{sv}}})", g_variant_builder_end(&objects)));
  }

  static void filesystemCall(GDBusConnection*, const gchar*, const gchar* objectPath, const gchar*, const gchar*,
                             GVariant*, GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    const std::string device = std::string(objectPath).substr(std::string(kDevicesPath).size() + 1);
    std::lock_guard lock(self->mu);
    self->calls.push_back(device);
    auto it = std::find_if(self->mounts.begin(), self->mounts.end(), [&](const Mount& m) { return m.device == device; });
    if (it == self->mounts.end()) {
      g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.UDisks2.Error.NotMounted",
                                                 ("Error unmounting /dev/" + device + ": not mounted").c_str());
    } else if (it->busy) {
      g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.UDisks2.Error.DeviceBusy",
                                                 ("Error unmounting /dev/" + device + ": target is busy").c_str());
    } else {
      self->mounts.erase(it);
      g_dbus_method_invocation_return_value(invocation, nullptr);
    }
  }

  static gchar** enumerate(GDBusConnection*, const gchar*, const gchar*, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    std::lock_guard lock(self->mu);
    GPtrArray* names = g_ptr_array_new();
    for (const auto& m : self->mounts) g_ptr_array_add(names, g_strdup(m.device.c_str()));
    g_ptr_array_add(names, nullptr);
    return reinterpret_cast<gchar**>(g_ptr_array_free(names, FALSE));
  }
  static GDBusInterfaceInfo** introspect(GDBusConnection*, const gchar*, const gchar*, const gchar* node, gpointer data) {
    if (!node) return nullptr;
    auto* self = static_cast<Impl*>(data);
    auto** out = g_new0(GDBusInterfaceInfo*, 2);
    out[0] = g_dbus_interface_info_ref(g_dbus_node_info_lookup_interface(self->node, "org.freedesktop.UDisks2.Filesystem"));
    return out;
  }
  static const GDBusInterfaceVTable* dispatch(GDBusConnection*, const gchar*, const gchar*, const gchar* interface,
                                              const gchar* node, gpointer* outData, gpointer data) {
    static const GDBusInterfaceVTable vtable = {filesystemCall, nullptr, nullptr, {}};
    if (!node || g_strcmp0(interface, "org.freedesktop.UDisks2.Filesystem") != 0) return nullptr;
    *outData = data;
    return &vtable;
  }

  // On the fake's own thread: connects, takes the name, serves until the loop quits.
  void serve(const std::string& address, std::promise<bool> ready) {
    g_main_context_push_thread_default(context);
    GError* error = nullptr;
    connection = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    bool ok = connection != nullptr;
    if (ok) {
      static const GDBusInterfaceVTable manager = {managerCall, nullptr, nullptr, {}};
      ok = g_dbus_connection_register_object(connection, "/org/freedesktop/UDisks2",
                                             g_dbus_node_info_lookup_interface(node, "org.freedesktop.DBus.ObjectManager"),
                                             &manager, this, nullptr, nullptr) > 0;
      static const GDBusSubtreeVTable subtree = {enumerate, introspect, dispatch, {}};
      ok = ok && g_dbus_connection_register_subtree(connection, kDevicesPath, &subtree,
                                                    G_DBUS_SUBTREE_FLAGS_DISPATCH_TO_UNENUMERATED_NODES, this, nullptr,
                                                    nullptr) > 0;
      GVariant* reply = ok ? g_dbus_connection_call_sync(connection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                         "org.freedesktop.DBus", "RequestName",
                                                         g_variant_new("(su)", "org.freedesktop.UDisks2", 4u),
                                                         G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 10000, nullptr,
                                                         nullptr)
                           : nullptr;
      ok = reply != nullptr;
      if (reply) g_variant_unref(reply);
    }
    if (error) g_error_free(error);
    ready.set_value(ok);
    if (ok) g_main_loop_run(loop);
    if (connection) {
      g_dbus_connection_close_sync(connection, nullptr, nullptr);
      g_object_unref(connection);
      connection = nullptr;
    }
    g_main_context_pop_thread_default(context);
  }
};

FakeUDisks2::FakeUDisks2() : d_(std::make_unique<Impl>()) {
  GError* error = nullptr;
  d_->daemon = g_subprocess_new(G_SUBPROCESS_FLAGS_STDOUT_PIPE, &error, "dbus-daemon", "--session", "--nofork",
                                "--nopidfile", "--print-address", nullptr);
  if (!d_->daemon) {
    if (error) g_error_free(error);
    return;
  }
  GDataInputStream* lines = g_data_input_stream_new(g_subprocess_get_stdout_pipe(d_->daemon));
  gchar* line = g_data_input_stream_read_line(lines, nullptr, nullptr, nullptr);
  g_object_unref(lines);
  if (!line) return;
  const std::string address = line;
  g_free(line);
  d_->node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
  d_->context = g_main_context_new();
  d_->loop = g_main_loop_new(d_->context, FALSE);
  std::promise<bool> ready;
  auto served = ready.get_future();
  d_->thread = std::thread([this, address, r = std::move(ready)]() mutable { d_->serve(address, std::move(r)); });
  if (served.get()) address_ = address;
}

FakeUDisks2::~FakeUDisks2() {
  if (d_->thread.joinable()) {
    // Quit from inside the fake's context, so a loop not yet running sees it too.
    g_main_context_invoke(d_->context, [](gpointer loop) -> gboolean {
      g_main_loop_quit(static_cast<GMainLoop*>(loop));
      return G_SOURCE_REMOVE;
    }, d_->loop);
    d_->thread.join();
  }
  if (d_->loop) g_main_loop_unref(d_->loop);
  if (d_->context) g_main_context_unref(d_->context);
  if (d_->node) g_dbus_node_info_unref(d_->node);
  if (d_->daemon) {
    g_subprocess_force_exit(d_->daemon);
    g_subprocess_wait(d_->daemon, nullptr, nullptr);
    g_object_unref(d_->daemon);
  }
}

void FakeUDisks2::addMount(const std::string& device, const std::string& mountPoint) {
  std::lock_guard lock(d_->mu);
  d_->mounts.push_back({device, mountPoint, false});
}

void FakeUDisks2::setBusy(const std::string& device, bool busy) {
  std::lock_guard lock(d_->mu);
  for (auto& m : d_->mounts)
    if (m.device == device) m.busy = busy;
}

std::vector<std::string> FakeUDisks2::mountPoints() const {
  std::lock_guard lock(d_->mu);
  std::vector<std::string> out;
  for (const auto& m : d_->mounts) out.push_back(m.mountPoint);
  return out;
}

std::vector<std::string> FakeUDisks2::unmountCalls() const {
  std::lock_guard lock(d_->mu);
  return d_->calls;
}

}  // namespace platform::volumes::testing
