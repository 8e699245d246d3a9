// lumora-emulator: runs the service emulator until SIGINT or SIGTERM.
#include "emulator/emulator.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

namespace {

// Prints to stderr even for --help, which leaves stdout to the address lines that main writes.
void Usage() {
  std::fprintf(stderr,
               "usage: lumora-emulator --data DIR [--config-out DIR] [--seed FILE | --demo] [--port-base N]\n"
               "  --data DIR        state, content store and test certificates (created when missing)\n"
               "  --config-out DIR  write pageservcfg.xml, transfercfg.xml and channel.xml there\n"
               "  --seed FILE       JSON seed applied to a fresh database\n"
               "  --demo            the built-in demo seed for a fresh database\n"
               "  --port-base N     listen on N, N+1, ... (0: ephemeral ports, the default)\n");
}

}  // namespace

int main(int argc, char** argv) {
  emu::Options opt;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // Takes the next argument and advances i, so the loop does not read it again as an option.
    // Whatever follows is accepted: "--data --demo" sets the directory to "--demo".
    auto value = [&](const char* name) -> const char* {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "lumora-emulator: %s needs a value\n", name);
        std::exit(2);
      }
      return argv[++i];
    };
    if (a == "--data") {
      opt.data_dir = value("--data");
    } else if (a == "--config-out") {
      opt.config_out = value("--config-out");
    } else if (a == "--seed") {
      opt.seed_file = value("--seed");
    } else if (a == "--demo") {
      opt.demo = true;
    } else if (a == "--port-base") {
      char* end = nullptr;
      const char* v = value("--port-base");
      long n = std::strtol(v, &end, 10);
      // A non-zero *end means that text follows the number, so "80x" is refused. The limit of
      // 65000 leaves room below 65535 for the ports after N.
      if (!end || *end || n < 0 || n > 65000) {
        std::fprintf(stderr, "lumora-emulator: bad port base %s\n", v);
        return 2;
      }
      opt.port_base = static_cast<int>(n);
    } else if (a == "-h" || a == "--help") {
      Usage();
      return 0;
    } else {
      std::fprintf(stderr, "lumora-emulator: unknown argument %s\n", a.c_str());
      Usage();
      return 2;
    }
  }
  // Bad arguments end with status 2, while a failed start ends with status 1.
  if (opt.data_dir.empty()) {
    Usage();
    return 2;
  }
  if (!opt.seed_file.empty() && opt.demo) {
    std::fprintf(stderr, "lumora-emulator: --seed and --demo exclude each other\n");
    return 2;
  }

  // Signals are taken synchronously by this thread only.
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  // The mask must be set before the emulator starts, because new threads inherit it. A signal that
  // comes early stays pending until sigwait collects it.
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  // Writing to a connection that the client has closed then fails with an error instead of ending
  // the process.
  std::signal(SIGPIPE, SIG_IGN);

  emu::Emulator server(opt);
  std::string error;
  if (!server.Start(&error)) {
    std::fprintf(stderr, "lumora-emulator: %s\n", error.c_str());
    return 1;
  }
  // Printed after Start, since ephemeral ports have no number before the listeners are bound.
  for (const auto& key : emu::HostKeys()) std::cout << key << " " << server.HostUrl(key) << "\n";
  std::cout << "admin " << server.AdminUrl() << "\n";
  std::cout << "ca_bundle " << server.CaFile().string() << "\n";
  if (!opt.config_out.empty()) std::cout << "config " << opt.config_out.string() << "\n";
  // std::endl flushes, so a program that reads this output through a pipe and waits for "ready"
  // receives all the lines at once.
  std::cout << "ready" << std::endl;

  int sig = 0;
  sigwait(&set, &sig);
  server.Stop();
  return 0;
}
