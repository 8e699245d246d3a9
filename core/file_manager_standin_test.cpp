// The core test binary started again as a stand-in desktop file manager:
// with LUMORA_FILE_MANAGER_STANDIN set ("answer:<record>" or
// "refuse:<record>") it owns org.freedesktop.FileManager1 on the session bus
// of DBUS_SESSION_BUS_ADDRESS before any test runs, writes "ready" to its
// output once the name is its own, and appends one line per call to the
// record: the method, the startup id and each URI, separated by tabs. It
// answers every call, or refuses each with an error, until it is ended.
// Compiled on its own (GLib's macros stay out of the other tests' batches).

#include <gio/gio.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

constexpr char kStandinVar[] = "LUMORA_FILE_MANAGER_STANDIN";

// Every method of the interface, so a call of the wrong one is recorded too.
constexpr char kInterfaceXml[] =
    "<node><interface name='org.freedesktop.FileManager1'>"
    "<method name='ShowFolders'><arg type='as' direction='in'/><arg type='s' direction='in'/></method>"
    "<method name='ShowItems'><arg type='as' direction='in'/><arg type='s' direction='in'/></method>"
    "<method name='ShowItemProperties'><arg type='as' direction='in'/><arg type='s' direction='in'/></method>"
    "</interface></node>";

struct Standin {
  std::string record;
  bool refuse = false;
};

void OnMethodCall(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                  GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
  const auto* standin = static_cast<const Standin*>(data);
  GVariantIter* uris = nullptr;
  const gchar* startupId = nullptr;
  g_variant_get(parameters, "(as&s)", &uris, &startupId);
  std::string line = std::string(method) + "\t" + startupId;
  const gchar* uri = nullptr;
  while (g_variant_iter_next(uris, "&s", &uri)) line += std::string("\t") + uri;
  g_variant_iter_free(uris);
  // Written before the answer: whoever hears the answer finds the line.
  std::ofstream(standin->record, std::ios::app) << line << "\n";
  if (standin->refuse) {
    g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.Failed", "refused");
  } else {
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }
}

int RunStandin(const std::string& spec) {
  const size_t colon = spec.find(':');
  if (colon == std::string::npos) return 10;
  Standin standin;
  standin.refuse = spec.substr(0, colon) == "refuse";
  standin.record = spec.substr(colon + 1);
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (!address) return 11;
  GError* error = nullptr;
  GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
      address,
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  if (!bus) return 12;
  // Gone with its bus.
  g_dbus_connection_set_exit_on_close(bus, TRUE);
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kInterfaceXml, &error);
  if (!node) return 13;
  static const GDBusInterfaceVTable kVTable = {OnMethodCall, nullptr, nullptr, {}};
  if (g_dbus_connection_register_object(bus, "/org/freedesktop/FileManager1", node->interfaces[0], &kVTable,
                                        &standin, nullptr, &error) == 0)
    return 14;
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
      g_variant_new("(su)", "org.freedesktop.FileManager1", 4u /* do not queue */), G_VARIANT_TYPE("(u)"),
      G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
  if (!reply) return 15;
  guint32 result = 0;
  g_variant_get(reply, "(u)", &result);
  g_variant_unref(reply);
  if (result != 1) return 16;  // someone else owns it
  std::fputs("ready\n", stdout);
  std::fflush(stdout);
  g_main_loop_run(g_main_loop_new(nullptr, FALSE));
  return 0;
}

const bool kIsFileManagerStandin = [] {
  const char* spec = std::getenv(kStandinVar);
  if (spec != nullptr) _exit(RunStandin(spec));
  return false;
}();

}  // namespace
