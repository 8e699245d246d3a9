// Upload operations (family and personal), the small-file PUT, and the
// personal copy and move operations.
#include "emulator/service.h"

#include <pugixml.hpp>

#include <openssl/ssl.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <sstream>

namespace emu {

namespace {

// Either letter case passes. NewUploadRec lowers the stored sum, and OpSmallPut lowers the header
// value before comparing it.
bool IsMd5(const std::string& s) {
  if (s.size() != 32) return false;
  for (char ch : s)
    if (!std::isxdigit(static_cast<unsigned char>(ch))) return false;
  return true;
}

// "bytes=N-" → N.
bool ParseOpenRange(const std::string& text, int64_t* offset) {
  // The shortest text accepted is "bytes=0-", 8 characters; "bytes=-" has 7 and is refused, as is
  // a range with an end such as "bytes=0-99".
  if (text.rfind("bytes=", 0) != 0 || text.size() < 8 || text.back() != '-') return false;
  // The 7 taken off are the 6 of "bytes=" and the closing dash: "bytes=1024-" has 11 characters,
  // so 4 are parsed, "1024".
  return ParseInt64(text.substr(6, text.size() - 7), offset) && *offset >= 0;
}

// Commit answers pass false and leave lastOpTime out; the copy and move answers pass true.
void FileXml(pugi::xml_node r, const Item& it, bool with_last_op) {
  Add(r, "id", std::to_string(it.id));
  Add(r, "name", it.name);
  Add(r, "size", it.size);
  Add(r, "md5", it.md5);
  Add(r, "createDate", it.create_time);
  if (with_last_op) Add(r, "lastOpTime", it.modify_time);
  Add(r, "rev", it.rev);
}

}  // namespace

// ---------------------------------------------------------------------------
// Shared upload steps

Emulator::Impl::PutResult Emulator::Impl::ReceiveInto(Ctx& c, UploadRec& u, int64_t offset) {
  // Held for the whole body, so two PUTs of one upload, or a PUT and its commit, run one after the
  // other. The holder is declared before the guard so that it is destroyed after it.
  auto lock_holder = UploadLock(u.id);
  std::lock_guard<std::mutex> lock(*lock_holder);
  // The caller loaded its record before the lock was held, and another PUT may have moved received
  // on since then. Deciding on the old value could refuse a valid resume or save a stale count.
  if (auto fresh = store.GetUpload(u.id)) u = *fresh;
  // An offset below received is fine and rewrites bytes already held, but one above it would leave
  // a hole in the part file. With 100 bytes received, offsets 0 to 100 are accepted and 101 is
  // refused.
  if (offset > u.received || offset > u.size) {
    DrainBody(c);
    return PutResult::BadOffset;
  }
  int64_t declared = -1;
  std::string cl = c.Header("Content-Length");
  // -1 stands for an unknown length, whether the header is missing or unreadable. The size limit
  // is then enforced piece by piece in take.
  if (!cl.empty() && (!ParseInt64(cl, &declared) || declared < 0)) declared = -1;
  if (declared >= 0 && offset + declared > u.size) {
    DrainBody(c);
    return PutResult::TooLong;
  }
  auto part = store.UploadPartPath(u.id);
  // Opened without O_TRUNC, because a resumed upload needs the bytes that earlier requests left in
  // the part file.
  int fd = ::open(part.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) {
    DrainBody(c);
    return PutResult::IoError;
  }
  // The most bytes this body may bring; take measures against it as the data arrives.
  const int64_t room = u.size - offset;
  // Carry on the upload's running MD5 when this body continues it.
  std::shared_ptr<Md5Stream> md5;
  {
    std::lock_guard<std::mutex> md5_lock(running_md5_mu);
    auto it = running_md5.find(u.id);
    // upto counts the bytes hashed so far, and a hash can only go forward. If upto is 500 and this
    // body starts at 300, the entry is dropped and md5 stays null, so CommitUpload hashes the
    // finished file instead. A body from offset 0 that cannot continue an entry starts a new one.
    if (it != running_md5.end() && it->second.upto == offset) {
      md5 = it->second.md5;
    } else if (offset == 0) {
      md5 = std::make_shared<Md5Stream>();
      running_md5[u.id] = {0, md5};
    } else if (it != running_md5.end()) {
      running_md5.erase(it);
    }
  }
  // Feeds written bytes to the running hash, but only while the map still holds this very stream
  // at this very position. Otherwise this request stops hashing, since a hash with skipped or
  // doubled bytes would make CommitUpload refuse a good file.
  auto note_md5 = [&](const char* data, size_t n, int64_t at) {
    if (!md5) return;
    std::lock_guard<std::mutex> md5_lock(running_md5_mu);
    auto it = running_md5.find(u.id);
    if (it == running_md5.end() || it->second.md5 != md5 || it->second.upto != at) {
      md5.reset();
      return;
    }
    md5->Update(data, n);
    it->second.upto += static_cast<int64_t>(n);
  };
  // Counted from the start of this body, not of the file; a negative value means no forced drop.
  const int64_t close_after = c.fault.close_after_bytes;
  int64_t written = 0;
  bool too_long = false, io_error = false, dropped = false;
  std::vector<char> buf;
  // Moderate writes: very large ones are slower into the page cache here.
  constexpr size_t kFlushBytes = 128 * 1024;
  // Room for a nearly full buffer plus one whole TLS read of 256 KiB, so that the insert in take
  // does not reallocate on that path.
  buf.reserve(kFlushBytes + 256 * 1024);
  // Writes the buffer at its absolute place in the file, looping because pwrite may write less
  // than asked. The hash and written move on only once the whole buffer is out, so written never
  // counts bytes still waiting in buf.
  auto flush = [&]() {
    size_t done = 0;
    while (done < buf.size()) {
      ssize_t n = ::pwrite(fd, buf.data() + done, buf.size() - done, offset + written + static_cast<int64_t>(done));
      if (n <= 0) {
        io_error = true;
        return false;
      }
      done += static_cast<size_t>(n);
    }
    note_md5(buf.data(), buf.size(), offset + written);
    written += static_cast<int64_t>(buf.size());
    buf.clear();
    return true;
  };
  // Read once per request, so a change of the rate takes effect with the next body; 0 or less
  // means no limit.
  const int64_t rate = byte_rate.load();
  const auto started = std::chrono::steady_clock::now();
  int64_t taken = 0;
  auto take = [&](const char* data, size_t n) {
    if (rate > 0) {
      // Hold the body to the byte rate: wait until this piece is due.
      taken += static_cast<int64_t>(n);
      // Due times are reckoned from the start of the body, so delays do not add up. At 1,000,000
      // bytes a second, the piece that brings taken to 500,000 is held until half a second after
      // the start.
      std::this_thread::sleep_until(started + std::chrono::microseconds(taken * 1000000 / rate));
    }
    if (too_long || io_error) return true;   // read on and drop the rest
    int64_t have = written + static_cast<int64_t>(buf.size());
    // Cuts the piece so that exactly close_after bytes of the body are kept. With close_after 1000
    // and 900 already taken, a piece of 300 is cut to 100. Reaching the limit exactly also counts
    // as a drop.
    if (close_after >= 0 && have + static_cast<int64_t>(n) >= close_after) {
      n = static_cast<size_t>(std::max<int64_t>(0, close_after - have));
      dropped = true;
    }
    // have includes the bytes still in buf, so the limit holds before anything over it reaches the
    // file. The piece that crosses the limit is dropped whole.
    if (have + static_cast<int64_t>(n) > room) {
      too_long = true;
      return true;
    }
    buf.insert(buf.end(), data, data + n);
    // A failed flush has set io_error, so returning true here keeps the reader going while later
    // pieces are thrown away; the failure is answered once the body is read.
    if (buf.size() >= kFlushBytes && !flush()) return true;
    if (dropped) {
      // What arrived is on record before the client learns of the drop: its
      // next status request must see it.
      if (flush()) {
        u.received = offset + written;
        (void)::ftruncate(fd, u.received);
        store.SaveUpload(u);
      }
      // The false return ends whichever read loop called take, and the request then counts as
      // incomplete.
      DropConnection(c.req);
      return false;
    }
    return true;
  };
  c.body_consumed = true;
  bool complete = true;
  std::string te = ToLower(c.Header("Transfer-Encoding"));
  // A body with a Transfer-Encoding, or without a known length, needs the request parser to decode
  // it or find its end, so it goes through c.reader instead. Both ways hand their pieces to take.
  if (c.req.ssl && declared >= 0 && te.empty()) {
    // A body of known length is read straight from the TLS connection in
    // large pieces; the request parser has not read past the headers.
    SSL* ssl = const_cast<SSL*>(c.req.ssl);
    int sock = SSL_get_fd(ssl);
    // A client that sends nothing for 60 seconds makes SSL_read fail. The body then counts as cut
    // short and what came before is kept, rather than holding this upload's lock for good.
    struct timeval tv {60, 0};
    ::setsockopt(sock, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    if (rate > 0) {
      // A slow reader with a small window, like a slow link: the client sees
      // its data leave steadily instead of all at once into our buffer.
      int window = 64 * 1024;
      ::setsockopt(sock, SOL_SOCKET, SO_RCVBUF, &window, sizeof window);
    }
    std::vector<char> in(256 * 1024);
    int64_t left = declared;
    while (left > 0) {
      // Under a byte rate the body is read in small pieces, so it flows steadily.
      const int64_t piece = rate > 0 ? std::max<int64_t>(1024, rate / 20) : static_cast<int64_t>(in.size());
      // Never asks for more than is left of the declared length, so bytes of a following request
      // on the same connection are not swallowed. At a rate of 1,000,000 a piece is 50,000 bytes,
      // a twentieth of a second's worth; the floor is 1024 and the ceiling is the buffer.
      int want = static_cast<int>(std::min<int64_t>(left, std::min<int64_t>(piece, static_cast<int64_t>(in.size()))));
      int n = SSL_read(ssl, in.data(), want);
      if (n <= 0) {
        complete = false;
        break;
      }
      left -= n;
      if (!take(in.data(), static_cast<size_t>(n))) {
        complete = false;
        break;
      }
    }
  } else {
    complete = (*c.reader)(take);
  }
  // Writes the tail that never reached the flush size, also for a body that was cut short. This
  // may itself set io_error, so the outcome is decided only after it.
  if (!too_long && !io_error) flush();
  PutResult result = PutResult::Ok;
  // The running hash may cover bytes that are cut off below, so it cannot be continued. Without an
  // entry, CommitUpload reads the file to get its MD5.
  if (too_long || io_error) {
    std::lock_guard<std::mutex> md5_lock(running_md5_mu);
    running_md5.erase(u.id);
  }
  if (too_long) {
    // Nothing of this request is kept.
    (void)::ftruncate(fd, u.received);
    result = PutResult::TooLong;
  } else if (io_error) {
    (void)::ftruncate(fd, u.received);
    result = PutResult::IoError;
  } else {
    // What arrived is kept even when the body was cut short, so that the
    // client can resume from it. A late body of an earlier request (its
    // client gone) that ends before what is held shrinks nothing: the bytes
    // past it are the same file's and stay.
    u.received = std::max(u.received, offset + written);
    (void)::ftruncate(fd, u.received);
    store.SaveUpload(u);
    // Truncated differs from Ok only in the return value: the bytes and the record are saved
    // either way.
    if (!complete || dropped) result = PutResult::Truncated;
  }
  ::close(fd);
  return result;
}

// Checks the received bytes, moves them to their content path and then adds or revises the item.
// On failure it returns false with *error_name set. A failed verification deletes the upload, so
// the client must create a new one; a failed rename keeps the record, so the commit can be tried
// again.
bool Emulator::Impl::CommitUpload(UploadRec& u, Item* out, std::string* error_name) {
  auto lock_holder = UploadLock(u.id);
  std::lock_guard<std::mutex> lock(*lock_holder);
  auto fresh = store.GetUpload(u.id);
  if (!fresh) {
    *error_name = "UploadFileNotFound";
    return false;
  }
  u = *fresh;
  std::string md5 = ToLower(u.md5);
  auto part = store.UploadPartPath(u.id);
  std::shared_ptr<Md5Stream> running;
  {
    std::lock_guard<std::mutex> md5_lock(running_md5_mu);
    auto it = running_md5.find(u.id);
    // The running hash counts only if it covers the whole file. The entry is removed in either
    // case, because the upload either ends here or is hashed from the file on a later try.
    if (it != running_md5.end() && it->second.upto == u.size) running = it->second.md5;
    running_md5.erase(u.id);
  }
  // Content is known by its MD5 and size. When the store already has it, received is not looked
  // at, so an upload that was told fileDataExists is 1 can commit without having sent a byte.
  if (!store.HasContent(md5, u.size)) {
    uint64_t size = 0;
    std::string actual;
    // The hash is already complete here, so the file is not read again. Its length is still taken
    // from the file system, so that the check below compares the real file with the declared size.
    if (u.received == u.size && running) {
      actual = running->FinalHex();
      std::error_code size_ec;
      size = std::filesystem::file_size(part, size_ec);
    } else if (u.received == u.size) {
      actual = Md5OfFile(part.string(), &size);
    }
    // An empty upload may never have had a PUT and so may have no part file to hash; the sum of no
    // bytes is used for it.
    if (u.size == 0 && actual.empty()) actual = Md5Hex("");
    // When bytes are missing, neither branch above ran and actual is still empty; the first
    // comparison alone already fails the commit.
    if (u.received != u.size || static_cast<int64_t>(size) != u.size || actual != md5) {
      *error_name = "UploadFileVerifyFailed";
      store.DeleteUpload(u.id);
      ForgetUploadLock(u.id);
      return false;
    }
    std::error_code ec;
    // There may be no part file to rename for an empty upload, so its content is written directly.
    if (u.size == 0) {
      WriteFileText(store.ContentPath(md5, 0).string(), "");
    } else {
      std::filesystem::rename(part, store.ContentPath(md5, u.size), ec);
      if (ec) {
        *error_name = "UploadFileSaveFailed";
        return false;
      }
    }
  }
  // Taken only now, so that hashing a large file does not hold up the rest of the store. From here
  // it stays held, so the parent folder and the name cannot change between the checks and the
  // write.
  std::lock_guard<std::recursive_mutex> db_lock(store.mutex());
  // The folder was checked when the upload was created, but it may have been removed since.
  auto parent = store.GetItem(u.parent);
  if (!parent || !parent->is_folder) {
    *error_name = "InvalidParentFolder";
    store.DeleteUpload(u.id);
    return false;
  }
  // A file of the same name is replaced by a new revision.
  Item item;
  // One look-up, not a walk of the folder: a folder of many files commits as
  // fast as an empty one.
  bool replaced = store.ChildFile(u.parent, u.name, &item);
  std::string now = FormatLocalStamp(Now());
  // A replacement keeps the item's id and create_time and raises rev by one, so references by id
  // stay good; a new item starts at rev 1 with both times equal.
  if (replaced) {
    item.size = u.size;
    item.md5 = md5;
    item.modify_time = now;
    item.rev += 1;
    Stmt s(store.db(), "UPDATE items SET size=?, md5=?, modify_time=?, rev=? WHERE id=?");
    s.Bind(1, item.size).Bind(2, item.md5).Bind(3, item.modify_time).Bind(4, item.rev).Bind(5, item.id).Run();
  } else {
    item.space = u.space;
    item.parent = u.parent;
    item.name = u.name;
    item.size = u.size;
    item.md5 = md5;
    item.create_time = item.modify_time = now;
    item.rev = 1;
    item.id = store.AddItem(item);
  }
  store.DeleteUpload(u.id);
  ForgetUploadLock(u.id);
  *out = item;
  return true;
}

// Ok and Truncated fall to the empty default; ReceiveAndAnswer handles those two before it asks
// for an error name.
static std::string PutError(Emulator::Impl::PutResult r) {
  switch (r) {
    case Emulator::Impl::PutResult::BadOffset: return "InvalidArgument";
    case Emulator::Impl::PutResult::TooLong: return "InvalidArgument";
    case Emulator::Impl::PutResult::IoError: return "UploadFileSaveFailed";
    default: return {};
  }
}

// Answers the error itself when it returns false. A folder of another space gets the same answer
// as one that does not exist.
bool Emulator::Impl::CheckUploadParent(Ctx& c, int64_t parent, const std::string& space) {
  auto p = store.GetItem(parent);
  if (!p || p->space != space) {
    Error(c, Shape::Xml, "InvalidParentFolder", "parent folder not found");
    return false;
  }
  if (!p->is_folder) {
    Error(c, Shape::Xml, "ParentNotFolder", "parent is not a folder");
    return false;
  }
  return true;
}

void Emulator::Impl::AnswerNewUpload(Ctx& c, const UploadRec& u) {
  // Recorded before it is answered, so the client never holds addresses for an upload that later
  // requests cannot find.
  if (!store.SaveUpload(u)) {
    Error(c, Shape::Xml, "InternalError", "cannot record the upload");
    return;
  }
  pugi::xml_document doc;
  auto r = NewDoc(doc, "uploadFile");
  Add(r, "uploadFileId", u.id);
  Add(r, "fileUploadUrl", u.upload_url);
  Add(r, "fileCommitUrl", u.commit_url);
  // 1 tells the client that it may skip the PUT and commit at once, since CommitUpload takes
  // content the store already has.
  Add(r, "fileDataExists", int64_t{store.HasContent(u.md5, u.size) ? 1 : 0});
  XmlOk(c, DocText(doc));
}

void Emulator::Impl::ReceiveAndAnswer(Ctx& c, UploadRec& u, int64_t offset, Shape shape) {
  auto r = ReceiveInto(c, u, offset);
  // A body cut short is answered like a whole one. The client learns how much was kept from the
  // status request and resumes from there.
  if (r == PutResult::Ok || r == PutResult::Truncated) {
    c.res.set_content("", "text/plain");
    return;
  }
  Error(c, shape, PutError(r), "bytes outside the upload's range");
}

// The error name comes from CommitUpload, while failure is only the message text and is the same
// for each kind of failure.
void Emulator::Impl::CommitAndAnswer(Ctx& c, UploadRec& u, const char* failure) {
  Item item;
  std::string err;
  if (!CommitUpload(u, &item, &err)) {
    Error(c, Shape::Xml, err, failure);
    return;
  }
  pugi::xml_document doc;
  FileXml(NewDoc(doc, "file"), item, false);
  XmlOk(c, DocText(doc));
}

// A new upload of the user's, not yet recorded.
static UploadRec NewUploadRec(const Ctx& c, const char* kind, const std::string& space, int64_t parent,
                              const std::string& name, int64_t size, const std::string& md5) {
  UploadRec u;
  u.id = RandomToken(24);
  u.kind = kind;
  u.user_id = c.user_id;
  u.space = space;
  u.parent = parent;
  u.name = name;
  u.size = size;
  // Kept in lower case because it is looked up with HasContent as it stands and compared with
  // computed sums.
  u.md5 = ToLower(md5);
  return u;
}

// The parent folder an upload names, or with useRoot the root folder that
// rootQuery finds for key; -1 when there is none.
static int64_t UploadParent(Store& st, const std::string& pid, bool useRoot, const char* rootQuery, int64_t key) {
  int64_t parent = -1;
  if (useRoot) {
    // Needed because the query goes straight to the database handle. The mutex is recursive, so a
    // caller that already holds it can come through here too.
    std::lock_guard<std::recursive_mutex> lock(st.mutex());
    Stmt s(st.db(), rootQuery);
    s.Bind(1, key);
    if (s.Step()) parent = s.Int(0);
  } else if (!ParseInt64(pid, &parent)) {
    // Set again so that the result does not depend on what a failed parse left in parent.
    parent = -1;
  }
  return parent;
}

static constexpr const char* kFamilyRootQuery = "SELECT root FROM families WHERE id=?";

// The status answer of an upload: the bytes held go under sizeName, which the
// personal answer gives right after the id and the family one after the
// addresses.
static void AnswerUploadStatus(Emulator::Impl& d, Ctx& c, const UploadRec& u, const char* sizeName,
                               bool sizeAfterId) {
  // When the content is already stored, the whole size is reported as held even if this upload
  // received nothing, so a client that resumes has nothing left to send.
  bool exists = d.store.HasContent(u.md5, u.size);
  // offset_delta makes the answer wrong on request. With 5000 bytes received and a delta of 100
  // the client is told 5100, and a PUT from there is refused by ReceiveInto as a bad offset.
  int64_t held = (exists ? u.size : u.received) + c.fault.offset_delta;
  pugi::xml_document doc;
  auto r = NewDoc(doc, "uploadFile");
  Add(r, "uploadFileId", u.id);
  if (sizeAfterId) Add(r, sizeName, held);
  Add(r, "fileUploadUrl", u.upload_url);
  Add(r, "fileCommitUrl", u.commit_url);
  if (!sizeAfterId) Add(r, sizeName, held);
  Add(r, "fileDataExists", int64_t{exists ? 1 : 0});
  d.XmlOk(c, DocText(doc));
}

// ---------------------------------------------------------------------------
// Family uploads

void Emulator::Impl::OpFamilyCreateUpload(Ctx& c) {
  if (!CheckSession(c, "GET", "/family/file/createFamilyFile.action", Shape::Xml)) return;
  int64_t fid = 0, size = 0;
  std::string name = c.Get("fileName"), md5 = c.Get("fileMd5");
  // parentId must be present but may be empty: an empty value picks the family's root folder
  // below, while leaving it out is an error.
  if (!c.query_ok || !ParseInt64(c.Get("familyId"), &fid) || !ParseInt64(c.Get("fileSize"), &size) || size < 0 ||
      !ValidItemName(name) || !IsMd5(md5) || !c.Has("parentId")) {
    Error(c, Shape::Xml, "InvalidArgument", "familyId, parentId, fileName, fileSize and fileMd5 are required");
    return;
  }
  std::string space = "family:" + std::to_string(fid);
  if (!UserCanUseSpace(c.user_id, space)) {
    Error(c, Shape::Xml, "PermissionDenied", "not a member of this family");
    return;
  }
  int64_t parent = UploadParent(store, c.Get("parentId"), c.Get("parentId").empty(), kFamilyRootQuery, fid);
  if (!CheckUploadParent(c, parent, space)) return;
  UploadRec u = NewUploadRec(c, "family", space, parent, name, size, md5);
  u.is_log = c.Get("isLog") == "1";
  std::string base = Url("api_transfer_host");
  // Both addresses are stored with the upload. Later requests are matched against them and their
  // signatures are checked over the path taken from them, so a change of form here carries through
  // to OpFamilyPut and OpFamilyCommit.
  u.upload_url = base + "/family/upload/data.action?uploadFileId=" + u.id;
  u.commit_url = base + "/family/upload/commit.action?uploadFileId=" + u.id;
  AnswerNewUpload(c, u);
}

void Emulator::Impl::OpFamilyUploadStatus(Ctx& c) {
  if (!CheckSession(c, "GET", "/family/file/getFamilyFileStatus.action", Shape::Xml)) return;
  auto u = LoadUpload(c.Get("uploadFileId"));
  // Another user's upload, one of another kind and one of another family all look like a missing
  // one. The familyId is compared as text: for space "family:7", "7" matches and "07" does not.
  if (!c.query_ok || !u || u->user_id != c.user_id || u->kind != "family" ||
      u->space != "family:" + c.Get("familyId")) {
    Error(c, Shape::Xml, "UploadFileNotFound", "no such upload");
    return;
  }
  AnswerUploadStatus(*this, c, *u, "dataSize", false);
}

void Emulator::Impl::OpFamilyPut(Ctx& c) {
  std::string id = c.Get("uploadFileId");
  auto u = LoadUpload(id);
  // The upload is looked up before the session is checked, because the signed path comes from its
  // stored address. Whether it belongs to the caller can only be tested after that check.
  if (!c.query_ok || !u || u->kind != "family" || !TargetMatches(c.target, u->upload_url)) {
    Error(c, Shape::Json, "UploadFileNotFound", "no such upload");
    return;
  }
  if (!CheckSession(c, "PUT", UriOf(u->upload_url), Shape::Json)) return;
  int64_t offset = 0;
  // The headers repeat what the address already says and must agree with it; for space "family:42"
  // the FamilyId header must be "42". The range header gives the offset at which ReceiveInto
  // starts writing.
  if (u->user_id != c.user_id || c.Header("UploadFileId") != id ||
      c.Header("FamilyId") != u->space.substr(u->space.find(':') + 1) ||
      !ParseOpenRange(c.Header("Tessel-UploadFileRange"), &offset)) {
    Error(c, Shape::Json, "InvalidArgument", "UploadFileId, FamilyId and Tessel-UploadFileRange must match the upload");
    return;
  }
  ReceiveAndAnswer(c, *u, offset, Shape::Json);
}

void Emulator::Impl::OpFamilyCommit(Ctx& c) {
  std::string id = c.Get("uploadFileId");
  auto u = LoadUpload(id);
  if (!c.query_ok || !u || u->kind != "family" || !TargetMatches(c.target, u->commit_url)) {
    Error(c, Shape::Xml, "UploadFileNotFound", "no such upload");
    return;
  }
  // As with the PUT, the path checked is the one stored at creation, which is why the upload must
  // be loaded first.
  if (!CheckSession(c, "POST", UriOf(u->commit_url), Shape::Xml)) return;
  if (u->user_id != c.user_id || c.Header("UploadFileId") != id ||
      c.Header("FamilyId") != u->space.substr(u->space.find(':') + 1)) {
    Error(c, Shape::Xml, "InvalidArgument", "UploadFileId and FamilyId must match the upload");
    return;
  }
  CommitAndAnswer(c, *u);
}

void Emulator::Impl::OpFamilySmallUrl(Ctx& c) {
  if (!CheckSession(c, "GET", "/family/file/getFamilyPutUploadUrl.action", Shape::Xml)) return;
  int64_t fid = 0;
  if (!RequireFamilyId(c, &fid)) return;
  if (!UserCanUseSpace(c.user_id, "family:" + std::to_string(fid))) {
    Error(c, Shape::Xml, "PermissionDenied", "not a member of this family");
    return;
  }
  std::string token = RandomToken(24);
  std::string url = Url("api_transfer_host") + "/put/" + token + "/upload";
  {
    std::lock_guard<std::recursive_mutex> lock(store.mutex());
    Stmt s(store.db(), "INSERT INTO put_urls(token, family_id, user_id, url) VALUES(?, ?, ?, ?)");
    // The row ties the token to this family and user; OpSmallPut has only the token in the path
    // and gets both back from here.
    s.Bind(1, token).Bind(2, fid).Bind(3, c.user_id).Bind(4, url).Run();
  }
  pugi::xml_document doc;
  NewDoc(doc, "fileUploadUrl").text().set(url.c_str());
  XmlOk(c, DocText(doc));
}

void Emulator::Impl::OpSmallPut(Ctx& c) {
  // /put/<token>/upload
  std::string rest = c.path.substr(5);
  auto slash = rest.find('/');
  // "/put/" is cut off first, so "/put/abc/upload" leaves "abc/upload" and the token is "abc".
  // Without a slash the whole rest is looked up, and the test below refuses the address anyway.
  std::string token = rest.substr(0, slash);
  int64_t fid = 0, owner = 0;
  {
    std::lock_guard<std::recursive_mutex> lock(store.mutex());
    Stmt s(store.db(), "SELECT family_id, user_id FROM put_urls WHERE token=?");
    s.Bind(1, token);
    if (s.Step()) {
      fid = s.Int(0);
      owner = s.Int(1);
    }
  }
  // fid is still 0 when the token had no row, so one test covers an unknown token and a path of
  // the wrong shape.
  if (fid == 0 || slash == std::string::npos || rest.substr(slash) != "/upload") {
    Error(c, Shape::Xml, "FileNotFound", "unknown upload address");
    return;
  }
  // Only the last path segment is signed here, not the token before it.
  if (!CheckSession(c, "PUT", "/upload", Shape::Xml)) return;
  std::string space = "family:" + std::to_string(fid);
  std::string name, md5 = c.Header("Tessel-FileMD5");
  int64_t declared = -1;
  // The HTTP layer has already turned the %xx escapes of header values into
  // bytes; what is left of the client's encoding is "+" for a space.
  name = c.Header("Tessel-FileName");
  std::replace(name.begin(), name.end(), '+', ' ');
  // Only the user who asked for the address may use it. The limit is 16 << 20, or 16777216 bytes,
  // as the body is held in memory whole. An empty file needs no MD5 header.
  if (owner != c.user_id || !ValidItemName(name) ||
      !ParseInt64(c.Header("Content-Length"), &declared) || declared < 0 || declared > (16 << 20) ||
      (declared > 0 && !IsMd5(md5))) {
    Error(c, Shape::Xml, "InvalidArgument", "file name, MD5 and length are required (at most 16 MiB)");
    return;
  }
  std::string pid = c.Header("Tessel-ParentFolderId");
  int64_t parent = UploadParent(store, pid, pid.empty(), kFamilyRootQuery, fid);
  auto p = store.GetItem(parent);
  if (!p || !p->is_folder || !UserCanUseSpace(c.user_id, p->space)) {
    Error(c, Shape::Xml, "InvalidParentFolder", "parent folder not found");
    return;
  }
  std::string body;
  // A body shorter than declared is refused outright: this kind of PUT has no resume.
  if (!ReadSmallBody(c, static_cast<size_t>(declared), &body) || static_cast<int64_t>(body.size()) != declared) {
    Error(c, Shape::Xml, "InvalidArgument", "body does not match Content-Length");
    return;
  }
  std::string actual = Md5Hex(body);
  if (declared > 0 && actual != ToLower(md5)) {
    Error(c, Shape::Xml, "UploadFileVerifyFailed", "MD5 does not match the body");
    return;
  }
  // Through the ordinary commit so that replacement works the same way.
  UploadRec u = NewUploadRec(c, "small", p->space, parent, name, declared, actual);
  // Marks the upload as fully received, which CommitUpload requires before it verifies the part
  // file. No running hash exists for this id, so the file is hashed there.
  u.received = declared;
  // Both must be in place before the commit: CommitUpload reloads the record from the store and
  // reads the part file, not the values held here.
  if (!store.SaveUpload(u) || !WriteFileText(store.UploadPartPath(u.id).string(), body)) {
    Error(c, Shape::Xml, "UploadFileSaveFailed", "cannot store the file");
    return;
  }
  CommitAndAnswer(c, u, "the file cannot be stored");
}

// ---------------------------------------------------------------------------
// Personal uploads

void Emulator::Impl::OpPersonalCreateUpload(Ctx& c) {
  if (!CheckSession(c, "POST", "/createUploadFile.action", Shape::Xml)) return;
  int64_t size = 0;
  std::string name = c.Get("fileName"), md5 = c.Get("md5"), pid = c.Get("parentFolderId");
  if (!c.query_ok || !ParseInt64(c.Get("size"), &size) || size < 0 || !ValidItemName(name) || !IsMd5(md5)) {
    Error(c, Shape::Xml, "InvalidArgument", "parentFolderId, fileName, size and md5 are required");
    return;
  }
  std::string space = "personal:" + std::to_string(c.user_id);
  // The special folder ids (such as -11 for log archives) land in the
  // personal root folder.
  int64_t parent = UploadParent(store, pid, pid.empty() || pid[0] == '-',
                                "SELECT personal_root FROM users WHERE id=?", c.user_id);
  // Reached for the root folder as well, so a user without one gets the ordinary error for a
  // missing parent.
  if (!CheckUploadParent(c, parent, space)) return;
  UploadRec u = NewUploadRec(c, "personal", space, parent, name, size, md5);
  std::string base = Url("api_transfer_host");
  u.upload_url = base + "/personal/upload/data.action?uploadFileId=" + u.id;
  // Unlike the family address, this one carries no upload id and is the same for each upload. The
  // client must therefore send uploadFileId with the commit, where OpPersonalCommit reads it.
  u.commit_url = base + "/personal/commitUploadFile.action";
  AnswerNewUpload(c, u);
}

void Emulator::Impl::OpPersonalUploadStatus(Ctx& c) {
  if (!CheckSession(c, "GET", "/getUploadFileStatus.action", Shape::Xml)) return;
  auto u = LoadUpload(c.Get("uploadFileId"));
  if (!c.query_ok || !u || u->user_id != c.user_id || u->kind != "personal") {
    Error(c, Shape::Xml, "UploadFileNotFound", "no such upload");
    return;
  }
  AnswerUploadStatus(*this, c, *u, "size", true);
}

void Emulator::Impl::OpPersonalPut(Ctx& c) {
  std::string id = c.Get("uploadFileId");
  auto u = LoadUpload(id);
  // The target must match the stored address, since that address is what the signature is checked
  // against next.
  if (!c.query_ok || !u || u->kind != "personal" || !TargetMatches(c.target, u->upload_url)) {
    Error(c, Shape::Xml, "UploadFileNotFound", "no such upload");
    return;
  }
  // The personal PUT signs the whole upload address.
  if (!CheckSession(c, "PUT", u->upload_url, Shape::Xml)) return;
  int64_t offset = 0;
  // The personal client repeats the id in Tessel-UploadFileId, where the family one uses
  // UploadFileId.
  if (u->user_id != c.user_id || c.Header("Tessel-UploadFileId") != id ||
      !ParseOpenRange(c.Header("Tessel-UploadFileRange"), &offset)) {
    Error(c, Shape::Xml, "InvalidArgument", "Tessel-UploadFileId and Tessel-UploadFileRange must match the upload");
    return;
  }
  ReceiveAndAnswer(c, *u, offset, Shape::Xml);
}

void Emulator::Impl::OpPersonalCommit(Ctx& c) {
  // Signed over the address's last path segment.
  if (!CheckSession(c, "POST", "/commitUploadFile.action", Shape::Xml)) return;
  // The signed path is fixed, so the session can be checked before the upload is loaded, the other
  // way round from OpFamilyCommit.
  auto u = LoadUpload(c.Get("uploadFileId"));
  if (!c.query_ok || !u || u->kind != "personal" || u->user_id != c.user_id) {
    Error(c, Shape::Xml, "UploadFileNotFound", "no such upload");
    return;
  }
  CommitAndAnswer(c, *u);
}

// ---------------------------------------------------------------------------
// Copy and move

static bool NameTaken(Store& st, int64_t parent, const std::string& name, int64_t except) {
  // Folders and files share one set of names, and the comparison is exact, so "A.txt" and "a.txt"
  // can stand side by side. A move passes its own id as except, or an item staying in its folder
  // would clash with itself.
  for (const auto& ch : st.Children(parent))
    if (ch.name == name && ch.id != except) return true;
  return false;
}

// Looks up an item the user may use and the destination folder in the same
// space; answers the error itself.
static bool Resolve(Emulator::Impl& d, Ctx& c, const std::string& item_id, const std::string& dest_id, Item* item,
                    Item* dest) {
  int64_t iid = 0, did = 0;
  if (!c.query_ok || !ParseInt64(item_id, &iid) || !ParseInt64(dest_id, &did)) {
    d.Error(c, Shape::Xml, "InvalidArgument", "ids are required");
    return false;
  }
  auto it = d.store.GetItem(iid);
  // A parent of 0 marks a root folder, which can be neither copied nor moved and is reported as
  // missing.
  if (!it || it->parent == 0 || !d.UserCanUseSpace(c.user_id, it->space)) {
    d.Error(c, Shape::Xml, "FileNotFound", "no such item");
    return false;
  }
  auto ds = d.store.GetItem(did);
  if (!ds || !d.UserCanUseSpace(c.user_id, ds->space)) {
    d.Error(c, Shape::Xml, "InvalidParentFolder", "no such destination folder");
    return false;
  }
  if (!ds->is_folder) {
    d.Error(c, Shape::Xml, "ParentNotFolder", "destination is not a folder");
    return false;
  }
  // MoveItem writes a new parent but not a new space, so it relies on this check to keep the two
  // in step.
  if (ds->space != it->space) {
    d.Error(c, Shape::Xml, "MoveFileValidError", "items stay inside their space");
    return false;
  }
  *item = *it;
  *dest = *ds;
  return true;
}

// Resolve for a copy or a move that may rename: the item's new name (the
// nameKey query item, else its own) must be valid and the item a folder or
// a file as asked. Answers the error itself.
static bool ResolveRenamed(Emulator::Impl& d, Ctx& c, const char* idKey, const char* nameKey, bool folder, Item* item,
                           Item* dest, std::string* name) {
  if (!Resolve(d, c, c.Get(idKey), c.Get("destParentFolderId"), item, dest)) return false;
  *name = c.Get(nameKey).empty() ? item->name : c.Get(nameKey);
  // folder works both ways: the file operations refuse a folder and the folder operation refuses a
  // file.
  if (item->is_folder != folder || !ValidItemName(*name)) {
    d.Error(c, Shape::Xml, "InvalidArgument",
            folder ? "a folder and a valid name are required" : "a file and a valid name are required");
    return false;
  }
  return true;
}

// Refuses a name another item (not except) holds in parent; answers the error itself.
static bool RefuseTakenName(Emulator::Impl& d, Ctx& c, int64_t parent, const std::string& name, int64_t except,
                            const char* message) {
  // True means refused and already answered, the reverse of Resolve, so callers stop on true here
  // and on false there.
  if (!NameTaken(d.store, parent, name, except)) return false;
  d.Error(c, Shape::Xml, "FileAlreadyExists", message);
  return true;
}

static constexpr const char* kNameTakenMessage = "the name is taken in the destination";

void Emulator::Impl::OpCopyFile(Ctx& c) {
  if (!CheckSession(c, "POST", "/copyFile.action", Shape::Xml)) return;
  // Held from the first look-up to the insert, so no other request can take the name or remove the
  // folder in between. It must be recursive because helpers may lock it again.
  std::lock_guard<std::recursive_mutex> lock(store.mutex());
  Item it, dest;
  std::string name;
  if (!ResolveRenamed(*this, c, "fileId", "destFileName", false, &it, &dest, &name) ||
      RefuseTakenName(*this, c, dest.id, name, 0, kNameTakenMessage)) {
    return;
  }
  // Only the record is copied. Size and MD5 stay the same, so both items point at one stored
  // content and no file data is read or written.
  Item copy = it;
  copy.parent = dest.id;
  copy.name = name;
  copy.create_time = copy.modify_time = FormatLocalStamp(Now());
  copy.rev = 1;
  copy.id = store.AddItem(copy);
  pugi::xml_document doc;
  FileXml(NewDoc(doc, "file"), copy, true);
  XmlOk(c, DocText(doc));
}

// Changes the caller's Item as well as the row, so the answer built from it shows the new parent,
// name, time and rev. What lies inside a moved folder needs no update, as it refers to the folder
// by id.
static bool MoveItem(Store& st, Item& it, int64_t dest, const std::string& name, const std::string& now) {
  it.parent = dest;
  it.name = name;
  it.modify_time = now;
  it.rev += 1;
  Stmt s(st.db(), "UPDATE items SET parent=?, name=?, modify_time=?, rev=? WHERE id=?");
  return s.Bind(1, it.parent).Bind(2, it.name).Bind(3, it.modify_time).Bind(4, it.rev).Bind(5, it.id).Run();
}

void Emulator::Impl::OpMoveFile(Ctx& c) {
  if (!CheckSession(c, "POST", "/moveFile.action", Shape::Xml)) return;
  std::lock_guard<std::recursive_mutex> lock(store.mutex());
  Item it, dest;
  std::string name;
  // The item itself is excepted from the name check, so renaming a file within its folder, or
  // moving it to where it already is, goes through.
  if (!ResolveRenamed(*this, c, "fileId", "destFileName", false, &it, &dest, &name) ||
      RefuseTakenName(*this, c, dest.id, name, it.id, kNameTakenMessage)) {
    return;
  }
  MoveItem(store, it, dest.id, name, FormatLocalStamp(Now()));
  pugi::xml_document doc;
  FileXml(NewDoc(doc, "file"), it, true);
  XmlOk(c, DocText(doc));
}

void Emulator::Impl::OpMoveFolder(Ctx& c) {
  if (!CheckSession(c, "POST", "/moveFolder.action", Shape::Xml)) return;
  std::lock_guard<std::recursive_mutex> lock(store.mutex());
  Item it, dest;
  std::string name;
  if (!ResolveRenamed(*this, c, "folderId", "destFolderName", true, &it, &dest, &name)) return;
  // Placing a folder somewhere below itself would close a loop of parents and cut the whole branch
  // off from the root.
  if (store.IsUnder(dest.id, it.id)) {
    Error(c, Shape::Xml, "MoveFileValidError", "a folder cannot move into itself");
    return;
  }
  if (RefuseTakenName(*this, c, dest.id, name, it.id, kNameTakenMessage)) return;
  MoveItem(store, it, dest.id, name, FormatLocalStamp(Now()));
  pugi::xml_document doc;
  // Built by hand because FileXml would add size and md5, which the folder answer does not carry.
  auto r = NewDoc(doc, "folder");
  Add(r, "id", std::to_string(it.id));
  Add(r, "name", it.name);
  Add(r, "createDate", it.create_time);
  Add(r, "lastOpTime", it.modify_time);
  Add(r, "rev", it.rev);
  XmlOk(c, DocText(doc));
}

void Emulator::Impl::OpBatchMove(Ctx& c) {
  if (!CheckSession(c, "POST", "/batchMoveFile.action", Shape::Xml)) return;
  std::lock_guard<std::recursive_mutex> lock(store.mutex());
  std::vector<Item> items;
  Item dest;
  std::string list = c.Get("fileIdList");
  size_t pos = 0;
  // Using <= lets the last id through without a closing semicolon. For "12;34" pos goes 0, 3, 6
  // and the loop ends past the length of 5; empty pieces, as in "12;;34;", are skipped.
  while (pos <= list.size()) {
    size_t semi = list.find(';', pos);
    if (semi == std::string::npos) semi = list.size();
    std::string id = list.substr(pos, semi - pos);
    pos = semi + 1;
    if (id.empty()) continue;
    Item it;
    // The destination is resolved again for each id, which also checks each item against the
    // destination's space. The first failure answers for the whole batch.
    if (!Resolve(*this, c, id, c.Get("destParentFolderId"), &it, &dest)) return;
    if (it.is_folder && store.IsUnder(dest.id, it.id)) {
      Error(c, Shape::Xml, "MoveFileValidError", "a folder cannot move into itself");
      return;
    }
    if (RefuseTakenName(*this, c, dest.id, it.name, it.id, "a name is taken in the destination")) return;
    items.push_back(it);
  }
  // Reached for a missing list and for one of semicolons alone; dest is not filled in then, so the
  // code below must not run.
  if (items.empty()) {
    Error(c, Shape::Xml, "InvalidArgument", "fileIdList is empty");
    return;
  }
  // Checked first, changed afterwards: a refused batch moves nothing.
  std::string now = FormatLocalStamp(Now());
  pugi::xml_document doc;
  auto r = NewDoc(doc, "fileList");
  Add(r, "count", static_cast<int64_t>(items.size()));
  for (auto& it : items) {
    // Each item keeps its own name, and the shared time stamp gives the whole batch one
    // modification time. The loop goes by reference so that the XML shows the values after the
    // move.
    MoveItem(store, it, dest.id, it.name, now);
    if (it.is_folder) {
      auto f = r.append_child("folder");
      Add(f, "id", std::to_string(it.id));
      Add(f, "name", it.name);
      Add(f, "createDate", it.create_time);
      Add(f, "rev", it.rev);
      Add(f, "lastOpTime", it.modify_time);
    } else {
      auto f = r.append_child("file");
      FileXml(f, it, true);
      auto icon = f.append_child("icon");
      const IconUrls urls = IconsOf(it);
      Add(icon, "smallUrl", urls.small);
      Add(icon, "mediumUrl", urls.medium);
      Add(icon, "largeUrl", urls.large);
      Add(icon, "max600", urls.max600);
    }
  }
  XmlOk(c, DocText(doc));
}

}  // namespace emu
