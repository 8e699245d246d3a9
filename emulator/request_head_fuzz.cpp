// Takes one input as the bytes a client sends for a request head: read under
// the server's limits, judged, and turned into the text httplib reads. That
// text must read back as the same head, so httplib and the guard never see
// two different requests.
#include <cstddef>
#include <cstdint>
#include <string>

#include "emulator/guarded_server.h"

namespace {

using emu::HeadReader;

// Reads a head from the bytes; false unless it ends exactly at the last one.
HeadReader::Step Read(HeadReader& reader, const char* data, size_t size, size_t* used) {
  HeadReader::Step step = HeadReader::Step::More;
  size_t i = 0;
  while (i < size && step == HeadReader::Step::More) step = reader.Take(data[i++]);
  *used = i;
  return step;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const emu::GuardLimits limits;
  HeadReader reader(limits);
  size_t used = 0;
  const HeadReader::Step step = Read(reader, reinterpret_cast<const char*>(data), size, &used);
  if (step == HeadReader::Step::Refused) {
    if (reader.status() < 400 || reader.reason().empty()) __builtin_trap();
    return 0;
  }
  if (step != HeadReader::Step::Done) return 0;
  const emu::RequestHead& head = reader.head();
  const emu::HeadVerdict verdict = emu::JudgeHead(head);
  if (verdict.status != 0) return 0;
  const std::string text = emu::HeadText(head, verdict.add_zero_length);

  // The text may grow by the blank after each colon and the added length.
  emu::GuardLimits roomy = limits;
  roomy.max_headers += 1;
  roomy.max_header_bytes *= 2;
  HeadReader again(roomy);
  if (Read(again, text.data(), text.size(), &used) != HeadReader::Step::Done || used != text.size())
    __builtin_trap();
  emu::RequestHead expected = head;
  if (verdict.add_zero_length) expected.headers.emplace_back("Content-Length", "0");
  const emu::RequestHead& got = again.head();
  if (got.method != expected.method || got.target != expected.target || got.version != expected.version ||
      got.headers != expected.headers)
    __builtin_trap();
  if (emu::JudgeHead(got).status != 0) __builtin_trap();
  return 0;
}
