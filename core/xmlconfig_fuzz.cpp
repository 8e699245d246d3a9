// Arbitrary bytes through the XML document loader and the configuration
// readers: no crash, no leak, no hang.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/strutil.h"
#include "core/xmlconfig.h"

namespace {

// The first call creates the folder and points the configuration readers at it, so the fuzz target
// calls this before any GetXmlConfig function. The process id in the name keeps parallel fuzzers
// from overwriting each other's fuzz.xml.
const std::filesystem::path& ScratchDir() {
  // Never destroyed, so the exit handler can still use it.
  static const std::filesystem::path* dir = [] {
    auto* d = new std::filesystem::path(std::filesystem::temp_directory_path() /
                                        ("lumora-xmlfuzz-" + std::to_string(::getpid())));
    std::filesystem::create_directories(*d);
    SetConfigDirectoryOverride(FromFsPath(*d));
    // The error_code overload is used so that a failed removal is not thrown out of an exit
    // handler.
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(ScratchDir(), ec);
    });
    return d;
  }();
  return *dir;
}

// Visits depths 0 to 8 and at most 16 children of each node. It leaves the current node where it
// found it, which the caller's ToNextSibling depends on.
void Walk(CMsXmlDoc& doc, int depth) {
  if (depth > 8) return;
  std::wstring text;
  int n = 0;
  doc.GetAttrText(L"id", text);
  doc.GetAttrInt(L"value", n);
  doc.GetChildText(L"item", text);
  doc.GetChildInt(L"item", n);
  doc.GetChildCount();
  doc.HasElementChildren();
  if (doc.ToFirstChild()) {
    int siblings = 0;
    do Walk(doc, depth + 1);
    while (++siblings < 16 && doc.ToNextSibling());
    // One step up is enough, because moving between siblings does not change the depth.
    doc.ToParent();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string bytes(reinterpret_cast<const char*>(data), size);

  CMsXmlDoc doc;
  // With mustParse false, unparsable bytes can still give an empty document, so the edits below
  // run on those too.
  if (doc.OpenFromString(bytes, false, L"root")) {
    Walk(doc, 0);
    doc.SelectByAttr(L"id", L"key");
    doc.SelectNode(L"//item[@id]");
    doc.SetChildText(L"added", L"text", true);
    doc.SetAttrInt(L"n", 1);
    CMsXmlDoc again;
    // Feeds the serializer's output back to the parser; only crashes matter, so the result is
    // ignored.
    again.OpenFromString(doc.ToString(), true);
  }

  // The same bytes as a configuration file.
  auto path = ScratchDir() / "fuzz.xml";
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
  std::wstring s;
  int v = 0;
  GetXmlConfigString(s, L"key", L"fuzz.xml");
  GetXmlConfigString(s, L"channel", L"fuzz.xml", L"channelID", L"id");
  GetXmlConfigInt(v, L"key", L"fuzz.xml");
  return 0;
}
