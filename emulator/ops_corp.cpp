// Corporate and co-share operations, downloads and picture previews.
#include "emulator/service.h"
#include "emulator/picture.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <thread>

namespace emu {

namespace {

// Only the last dot counts and the result is lower case: "a.TAR.GZ" gives "gz". Both a name
// without a dot and one ending in a dot give an empty string, so the two sort together in the
// listing.
std::string Ext(const std::string& name) {
  auto dot = name.rfind('.');
  return dot == std::string::npos ? std::string() : ToLower(name.substr(dot + 1));
}

// Builds the entry shared by the listing and the single-item answers. Ids go out as decimal
// strings, while isFolder is the number 1 or 0 here; InfoJson overwrites it with a boolean.
Json::Value ItemJson(const Item& it, const std::string& corp_id, const IconUrls& icons) {
  Json::Value e(Json::objectValue);
  e["isFolder"] = it.is_folder ? 1 : 0;
  e["fileId"] = std::to_string(it.id);
  e["fileName"] = it.name;
  e["createTime"] = it.create_time;
  e["modifyTime"] = it.modify_time;
  e["fileSize"] = static_cast<Json::Int64>(it.size);
  e["mediaType"] = it.is_folder ? 0 : MediaTypeOf(it.name);
  e["parentId"] = std::to_string(it.parent);
  e["editable"] = true;
  e["corpId"] = corp_id;
  // Folders carry icon keys with empty values. A file whose icon set is empty gets no "icon"
  // member at all, so a client has to tell the two cases apart.
  if (it.is_folder) {
    e["icon"]["smallUrl"] = "";
    e["icon"]["largeUrl"] = "";
  } else if (!icons.small.empty()) {
    e["icon"]["smallUrl"] = icons.small;
    e["icon"]["mediumUrl"] = icons.medium;
    e["icon"]["largeUrl"] = icons.large;
    e["icon"]["max600"] = icons.max600;
  }
  if (!it.is_folder) {
    e["md5"] = it.md5;
    e["fileType"] = Ext(it.name);
    // Left empty in every answer; a usable address comes from OpDownloadUrl, which records a token
    // for it.
    e["downloadUrl"] = "";
  }
  return e;
}

// Keeps the order of the chain it is given, and an empty chain gives an empty array, not null.
Json::Value PathJson(const std::vector<Item>& chain) {
  Json::Value p(Json::arrayValue);
  for (const auto& it : chain) {
    Json::Value e(Json::objectValue);
    e["fileId"] = std::to_string(it.id);
    e["fileName"] = it.name;
    p.append(e);
  }
  return p;
}

// Empty pieces are dropped, so "1,,2," gives "1" and "2", and an empty string gives an empty list.
// Callers use that empty list to detect a missing parameter. Duplicates are kept.
std::vector<std::string> SplitList(const std::string& s, char sep) {
  std::vector<std::string> out;
  size_t pos = 0;
  // pos may equal s.size() for one last pass: with "1,2" the passes start at 0 and 2, and the
  // second sets pos to 4, which ends the loop. A trailing separator leaves pos at the size, where
  // the pass adds nothing.
  while (pos <= s.size()) {
    size_t at = s.find(sep, pos);
    if (at == std::string::npos) at = s.size();
    if (at > pos) out.push_back(s.substr(pos, at - pos));
    pos = at + 1;
  }
  return out;
}

}  // namespace

// The item must lie in a space of the given corporation (its own space or one
// of its co-shares) or of the family of that id, and the user must belong to
// it. Answers the error itself.
static bool CorpItem(Emulator::Impl& d, Ctx& c, const std::string& corp_id, const std::string& item_id, Item* out,
                     const std::string& coshare_id = {}) {
  int64_t cid = 0, iid = 0;
  if (!c.query_ok || !ParseInt64(corp_id, &cid) || !ParseInt64(item_id, &iid)) {
    d.Error(c, Shape::Json, "InvalidArgument", "corpId and fileId are required");
    return false;
  }
  // The mutex is recursive because RemoveList, OpSaveCompanyFile and OpCreateCoshareFolder already
  // hold it when they call here. A caller that does not hold it gets a snapshot in out, which may
  // be outdated once this returns.
  std::lock_guard<std::recursive_mutex> lock(d.store.mutex());
  auto it = d.store.GetItem(iid);
  if (!it) {
    d.Error(c, Shape::Json, "FileNotFound", "no such file or folder");
    return false;
  }
  bool in_corp = it->space == "corp:" + corp_id || it->space == "family:" + corp_id;
  // A co-share's space string names only the share, not its corporation, so the owner has to be
  // looked up. For "coshare:12", substr(8) yields "12", and the row's corp_id must equal the
  // requested one.
  if (!in_corp && it->space.rfind("coshare:", 0) == 0) {
    Stmt s(d.store.db(), "SELECT corp_id FROM coshares WHERE id=?");
    int64_t csid = 0;
    ParseInt64(it->space.substr(8), &csid);
    s.Bind(1, csid);
    in_corp = s.Step() && s.Int(0) == cid;
  }
  // With a coshare_id the item must lie in exactly that share; the corporation's own space and its
  // other shares are then refused. An empty coshare_id skips this test, so co-share operations
  // must reject an empty value before calling.
  if (!coshare_id.empty() && it->space != "coshare:" + coshare_id) in_corp = false;
  if (!in_corp) {
    d.Error(c, Shape::Json, "FileNotFound", "no such file or folder in this space");
    return false;
  }
  // Membership is tested last, on the space the item really lies in, so an item outside the
  // requested corporation is reported as not found whatever the user may access.
  if (!d.UserCanUseSpace(c.user_id, it->space)) {
    d.Error(c, Shape::Json, it->space.rfind("corp:", 0) == 0 ? "CorpUserNotBelongCorp" : "PermissionDenied",
            "not a member of this space");
    return false;
  }
  *out = *it;
  return true;
}

// Collects all matches first, then sorts, then cuts out the page. That is why recordCount is the
// total over all pages and page boundaries follow the sorted order.
void Emulator::Impl::OpListCompanyFiles(Ctx& c) {
  if (!CheckSession(c, "GET", "/api/listCompanyFiles.action", Shape::Json)) return;
  Item folder;
  std::string corp = c.Get("corpId");
  if (!CorpItem(*this, c, corp, c.Get("fileId"), &folder)) return;
  int64_t page_num = 1, page_size = -1, order_by = 1, media = 0, is_folder = 0;
  // The folder test shares the argument error with the paging tests. pageNum has no allowance for
  // an empty value, unlike the optional parameters after it, which keep their defaults when empty.
  if (!folder.is_folder || !ParseInt64(c.Get("pageNum"), &page_num) || page_num < 1 ||
      (!c.Get("pageSize").empty() && !ParseInt64(c.Get("pageSize"), &page_size)) ||
      (!c.Get("orderBy").empty() && !ParseInt64(c.Get("orderBy"), &order_by)) ||
      (!c.Get("mediaType").empty() && !ParseInt64(c.Get("mediaType"), &media)) ||
      (!c.Get("isFolder").empty() && !ParseInt64(c.Get("isFolder"), &is_folder))) {
    Error(c, Shape::Json, "InvalidArgument", "a folder, pageNum >= 1 and numeric paging and filters are required");
    return;
  }
  bool recursive = c.Get("recursive") == "1";
  bool desc = ToUpper(c.Get("order")) == "DESC" || c.Get("order") == "1";
  std::string like = ToLower(c.Get("fileNameLike"));
  std::vector<Item> items;
  {
    std::lock_guard<std::recursive_mutex> lock(store.mutex());
    // An explicit stack replaces recursion. Without the recursive flag only the starting folder is
    // ever on it, so the loop runs once.
    std::vector<int64_t> todo = {folder.id};
    while (!todo.empty()) {
      int64_t id = todo.back();
      todo.pop_back();
      for (const auto& ch : store.Children(id)) {
        // Must come before the filters: a folder that fails the name or type filter is still
        // descended into, because its contents may match.
        if (ch.is_folder && recursive) todo.push_back(ch.id);
        if (ch.space != folder.space) continue;
        if (!like.empty() && ToLower(ch.name).find(like) == std::string::npos) continue;
        // A media filter drops all folders as well, since they have no media type of their own.
        if (media != 0 && (ch.is_folder || MediaTypeOf(ch.name) != media)) continue;
        // isFolder has three states: 0 keeps both kinds, 1 keeps only folders, and any other
        // number keeps only files.
        if (is_folder == 1 && !ch.is_folder) continue;
        if (is_folder != 0 && is_folder != 1 && ch.is_folder) continue;
        items.push_back(ch);
      }
    }
  }
  // Folders first in both directions; then by the chosen key.
  std::stable_sort(items.begin(), items.end(), [&](const Item& a, const Item& b) {
    if (a.is_folder != b.is_folder) return a.is_folder;
    int cmp = 0;
    // Sizes are compared as numbers and the other keys as text. An unknown orderBy falls back to
    // the name.
    switch (order_by) {
      case 2: cmp = a.size < b.size ? -1 : a.size > b.size ? 1 : 0; break;
      case 3: cmp = a.modify_time.compare(b.modify_time); break;
      case 4: cmp = Ext(a.name).compare(Ext(b.name)); break;
      default: cmp = a.name.compare(b.name); break;
    }
    // Descending order tests cmp > 0 instead of negating the ascending result. A negation would
    // call equal items smaller than each other, which breaks the strict ordering std::stable_sort
    // requires.
    return desc ? cmp > 0 : cmp < 0;
  });
  Json::Value v(Json::objectValue);
  // The reported revision is at least 1, even when the stored one is 0.
  v["rev"] = static_cast<Json::Int64>(folder.rev < 1 ? 1 : folder.rev);
  v["pageNum"] = static_cast<int>(page_num);
  // A negative size, which is also the default, means no paging and is reported as the number of
  // items found.
  v["pageSize"] = static_cast<int>(page_size < 0 ? static_cast<int64_t>(items.size()) : page_size);
  v["recordCount"] = static_cast<int>(items.size());
  v["corpId"] = corp;
  v["path"] = PathJson(store.PathTo(folder.id));
  v["data"] = Json::Value(Json::arrayValue);
  // With 25 items, pageNum 3 and pageSize 10, first is 20 and last is 25. Page 4 clamps both to 25
  // and returns an empty array, not an error. A page size of zero or less leaves the full range in
  // place.
  size_t first = 0, last = items.size();
  if (page_size > 0) {
    first = std::min(items.size(), static_cast<size_t>((page_num - 1) * page_size));
    last = std::min(items.size(), first + static_cast<size_t>(page_size));
  }
  for (size_t i = first; i < last; ++i) v["data"].append(ItemJson(items[i], corp, IconsOf(items[i])));
  JsonOk(c, v);
}

// Extends the listing entry for a single item, replacing the numeric isFolder with a boolean and
// adding the revision and path.
static Json::Value InfoJson(Store& st, const Item& it, const std::string& corp, const IconUrls& icons) {
  Json::Value v = ItemJson(it, corp, icons);
  v["isFolder"] = it.is_folder;
  v["rev"] = static_cast<Json::Int64>(it.rev);
  auto chain = st.PathTo(it.id);
  // For a file the last path entry is removed, so the path ends at its containing folder. A
  // folder's own entry stays.
  if (!it.is_folder && !chain.empty()) chain.pop_back();
  v["path"] = PathJson(chain);
  return v;
}

void Emulator::Impl::OpCompanyFileInfo(Ctx& c) {
  if (!CheckSession(c, "GET", "/api/getCompanyFileInfo.action", Shape::Json)) return;
  Item it;
  if (!CorpItem(*this, c, c.Get("corpId"), c.Get("fileId"), &it)) return;
  JsonOk(c, InfoJson(store, it, c.Get("corpId"), IconsOf(it)));
}

// Removes the listed items, all or none.
static void RemoveList(Emulator::Impl& d, Ctx& c, const std::string& coshare) {
  auto ids = SplitList(c.Get("fileIdList"), ',');
  if (ids.empty()) {
    d.Error(c, Shape::Json, "InvalidArgument", "fileIdList is required");
    return;
  }
  // Held from the first check to the commit, so no other holder of the store lock can move or
  // delete an item between its validation and its removal.
  std::lock_guard<std::recursive_mutex> lock(d.store.mutex());
  std::vector<Item> items;
  for (const auto& id : ids) {
    Item it;
    // CorpItem has already answered the error when it fails, so this only returns. Nothing has
    // been deleted at this point, which is what makes the request all or none.
    if (!CorpItem(d, c, c.Get("corpId"), id, &it, coshare)) return;
    // An item without a parent is a root. Inside a co-share the root does have a parent, so depth
    // decides there: a path of one or two entries is refused, and three or more may be removed.
    if (it.parent == 0 || (!coshare.empty() && d.store.PathTo(it.id).size() < 3)) {
      d.Error(c, Shape::Json, "PermissionDenied", "a root folder cannot be removed");
      return;
    }
    items.push_back(it);
  }
  // One transaction covers all the trees, so the deletions are committed together.
  d.store.Exec("BEGIN");
  for (const auto& it : items) d.store.DeleteItemTree(it.id);
  d.store.Exec("COMMIT");
  Json::Value v(Json::objectValue);
  v["success"] = 1;
  d.JsonOk(c, v);
}

void Emulator::Impl::OpRemoveCompanyFile(Ctx& c) {
  if (!CheckSession(c, "GET", "/api/removeCompanyFile.action", Shape::Json)) return;
  RemoveList(*this, c, {});
}

void Emulator::Impl::OpSaveCompanyFile(Ctx& c) {
  if (!CheckSession(c, "GET", "/api/saveCompanyFile.action", Shape::Json)) return;
  auto ids = SplitList(c.Get("fileIdList"), ',');
  if (ids.empty() || c.Get("dumpType").empty()) {
    Error(c, Shape::Json, "InvalidArgument", "fileIdList and dumpType are required");
    return;
  }
  // Covers validation and copying, so the trees cannot change under the store lock between the
  // two.
  std::lock_guard<std::recursive_mutex> lock(store.mutex());
  std::vector<Item> items;
  // Every source is validated before the first copy, so one bad id leaves the personal space
  // untouched.
  for (const auto& id : ids) {
    Item it;
    if (!CorpItem(*this, c, c.Get("corpId"), id, &it)) return;
    items.push_back(it);
  }
  int64_t root = 0;
  {
    Stmt s(store.db(), "SELECT personal_root FROM users WHERE id=?");
    s.Bind(1, c.user_id);
    if (s.Step()) root = s.Int(0);
  }
  std::string space = "personal:" + std::to_string(c.user_id), now = FormatLocalStamp(Now());
  // Copies whole trees into the personal root folder.
  std::function<void(const Item&, int64_t)> copy = [&](const Item& src, int64_t parent) {
    // The copy keeps name, size and md5. Stored content is located by md5 and size, so a copied
    // file refers to the same bytes and no file data is duplicated here.
    Item n = src;
    n.space = space;
    n.parent = parent;
    n.create_time = n.modify_time = now;
    n.rev = 1;
    // Children must hang below the new id, not the source's. If folder 5 holding file 6 is copied
    // and gets id 40, file 6 is then copied with parent 40. The parent therefore has to be added
    // before its children.
    int64_t id = store.AddItem(n);
    if (src.is_folder)
      for (const auto& ch : store.Children(src.id)) copy(ch, id);
  };
  store.Exec("BEGIN");
  for (const auto& it : items) copy(it, root);
  store.Exec("COMMIT");
  Json::Value v(Json::objectValue);
  v["success"] = 1;
  JsonOk(c, v);
}

void Emulator::Impl::OpDownloadUrl(Ctx& c) {
  if (!CheckSession(c, "GET", "/api/getFileDownloadUrl.action", Shape::Json)) return;
  std::string coshare = c.Get("coshareId");
  // dt and coshareId must agree: "1" goes with no coshareId and "2" with one. Any other
  // combination is refused before the item is looked up.
  if (c.Get("dt") != (coshare.empty() ? "1" : "2")) {
    Error(c, Shape::Json, "InvalidArgument", "dt must be 1 for corporate files and 2 for co-share files");
    return;
  }
  Item it;
  if (!CorpItem(*this, c, c.Get("corpId"), c.Get("fileId"), &it, coshare)) return;
  if (it.is_folder) {
    Error(c, Shape::Json, "InvalidArgument", "folders have no download address");
    return;
  }
  std::string token = RandomToken(32);
  std::string url = Url("api_transfer_host") + "/dl/" + token + "?fileId=" + std::to_string(it.id);
  {
    std::lock_guard<std::recursive_mutex> lock(store.mutex());
    // The full address is stored beside the token because OpDownloadData compares the incoming
    // request with it and verifies the signature over it. The user id ties the address to the
    // caller who asked for it.
    Stmt s(store.db(), "INSERT INTO downloads(token, item_id, user_id, url, created) VALUES(?, ?, ?, ?, ?)");
    s.Bind(1, token).Bind(2, it.id).Bind(3, c.user_id).Bind(4, url).Bind(5, static_cast<int64_t>(Now())).Run();
  }
  Json::Value v(Json::objectValue);
  v["fileDownloadUrl"] = url;
  JsonOk(c, v);
}

// Streams the stored content through ServeContent without loading it into memory. A missing
// content file gives a 404 even though the item's record exists.
void Emulator::Impl::ServeFile(Ctx& c, const Item& item, const std::string& disposition_name) {
  auto path = store.ContentPath(item.md5, item.size);
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    XmlError(c, 404, "FileNotFound", "file content missing");
    return;
  }
  // The reader outlives this function, and std::function needs a copyable callable, so the
  // descriptor is shared. It is closed when the last copy of the reader goes, which also covers a
  // 416 answer or a dropped connection.
  auto shared_fd = std::shared_ptr<int>(new int(fd), [](int* p) {
    ::close(*p);
    delete p;
  });
  // pread takes the position as an argument, so no file offset has to be kept between calls.
  ServeContent(c, item.size, disposition_name, [shared_fd](char* buf, size_t want, int64_t at) {
    return static_cast<int64_t>(::pread(*shared_fd, buf, want, at));
  });
}

// The bytes move into shared storage because the response is written after this function has
// returned. Reads past the end give 0, which the providers treat as a failed read.
void Emulator::Impl::ServeBytes(Ctx& c, std::string bytes, const std::string& content_type) {
  auto shared = std::make_shared<const std::string>(std::move(bytes));
  ServeContent(
      c, static_cast<int64_t>(shared->size()), "",
      [shared](char* buf, size_t want, int64_t at) {
        if (at < 0 || static_cast<size_t>(at) >= shared->size()) return int64_t{0};
        size_t n = std::min(want, shared->size() - static_cast<size_t>(at));
        std::memcpy(buf, shared->data() + at, n);
        return static_cast<int64_t>(n);
      },
      content_type);
}

// Settles the range and headers first, then hands httplib a provider that calls read_at piece by
// piece. The settings in c.fault distort the answer on purpose at several points. read_at takes
// absolute positions in the content and must return the number of bytes read, with zero or less
// ending the transfer as a failure.
void Emulator::Impl::ServeContent(Ctx& c, int64_t total, const std::string& disposition_name,
                                  std::function<int64_t(char*, size_t, int64_t)> read_at,
                                  const std::string& content_type) {
  int64_t start = 0, end = total - 1;
  bool ranged = false;
  std::string range = c.Header("Range");
  // Empty content skips range handling, since no first byte could be satisfied, and is answered
  // with a plain 200.
  if (!range.empty() && !c.fault.ignore_range && total > 0) {
    int64_t a = 0, b = -1;
    auto dash = range.find('-');
    // Accepts one range with an explicit start, such as "bytes=100-199" or "bytes=500-". The
    // prefix test comes first and short-circuits, so dash is at least 6 when dash - 6 is computed.
    // A comma, meaning several ranges, fails here.
    bool ok = range.rfind("bytes=", 0) == 0 && dash != std::string::npos && range.find(',') == std::string::npos &&
              ParseInt64(range.substr(6, dash - 6), &a) && a >= 0 &&
              (dash + 1 == range.size() || (ParseInt64(range.substr(dash + 1), &b) && b >= a));
    if (!ok || a >= total) {
      c.res.status = 416;
      c.res.set_header("Content-Range", "bytes */" + std::to_string(total));
      c.res.set_content("", "text/plain");
      return;
    }
    start = a;
    // An end beyond the content, or none at all, keeps the last byte: "bytes=900-5000" of 1000
    // bytes serves 900 to 999.
    if (b >= 0 && b < total) end = b;
    ranged = true;
    // A server may send less of a range than was asked for.
    if (c.fault.range_short_by > 0) end = std::max(start, end - c.fault.range_short_by);
  }
  // The range is ours to apply; httplib must not apply it again.
  const_cast<httplib::Request&>(c.req).ranges.clear();
  // A server that ignores Range does not announce it either.
  if (!c.fault.ignore_range) c.res.set_header("Accept-Ranges", "bytes");
  if (!disposition_name.empty())
    c.res.set_header("Content-Disposition", "attachment; filename=\"" + disposition_name + "\"");
  int64_t length = total == 0 ? 0 : end - start + 1;
  // offset_delta shifts only the announced positions; the bytes sent still come from start. With a
  // delta of 10, a request for 0-99 is labelled 10-109 but carries bytes 0 to 99.
  if (ranged) {
    c.res.status = 206;
    c.res.set_header("Content-Range", "bytes " + std::to_string(start + c.fault.offset_delta) + "-" +
                                          std::to_string(end + c.fault.offset_delta) + "/" + std::to_string(total));
  } else {
    c.res.status = 200;
  }
  if (length == 0) {
    c.res.set_content("", content_type);
    return;
  }
  // Counted from the start of the body, not of the file, so a ranged answer is cut after the same
  // number of bytes sent. A negative value turns the cut off, and 0 drops the connection before
  // any body byte.
  const int64_t close_after = c.fault.close_after_bytes;
  const size_t piece = c.fault.piece_bytes > 0 ? static_cast<size_t>(c.fault.piece_bytes) : 0;
  // The providers keep a bare pointer to the request, so it must stay alive until the body has
  // been sent or given up.
  const httplib::Request* rq = &c.req;
  // Read once per response: a later change of byte_rate affects new responses, not those already
  // running.
  const int64_t rate = byte_rate.load();
  const auto started = std::chrono::steady_clock::now();
  // Ranged answers never take this branch, so body offset and file position are the same here and
  // start is not needed. The piece size and the byte rate have no effect on this path.
  if (c.fault.chunked && !ranged) {
    // No Content-Length: the body's end is the last chunk.
    c.res.set_chunked_content_provider(
        content_type, [read_at, length, close_after, rq](size_t offset, httplib::DataSink& sink) {
          if (static_cast<int64_t>(offset) >= length) {
            sink.done();
            return true;
          }
          if (close_after >= 0 && static_cast<int64_t>(offset) >= close_after) {
            DropConnection(*rq);
            return false;
          }
          std::vector<char> buf(64 * 1024);
          size_t want = std::min<size_t>(buf.size(), static_cast<size_t>(length - static_cast<int64_t>(offset)));
          // Cuts the read so the body stops exactly at the limit. With close_after 100, the first
          // call sends at most 100 bytes, and the call at offset 100 drops the connection.
          if (close_after >= 0) want = std::min<size_t>(want, static_cast<size_t>(close_after - static_cast<int64_t>(offset)));
          int64_t n = read_at(buf.data(), want, static_cast<int64_t>(offset));
          if (n <= 0) return false;
          return sink.write(buf.data(), static_cast<size_t>(n));
        });
    return;
  }
  c.res.set_content_provider(
      static_cast<size_t>(length), content_type,
      [read_at, start, close_after, piece, rq, rate, started](size_t offset, size_t len, httplib::DataSink& sink) {
        // One buffer per thread, reused by later responses. Each call fills it and writes it out
        // before returning, so nothing in it has to survive between calls.
        static thread_local std::vector<char> buf(256 * 1024);
        size_t want = std::min(len, buf.size());
        if (piece > 0) want = std::min(want, piece);
        // The due time is computed from the offset and the common start, so delays do not add up.
        // At 16384 bytes per second the piece at offset 0 goes at once and the one at 16384 after
        // one second.
        if (rate > 0) {
          // Small pieces, each sent when it is due.
          want = std::min<size_t>(want, 16 * 1024);
          std::this_thread::sleep_until(
              started + std::chrono::microseconds(static_cast<int64_t>(offset) * 1000000 / rate));
        }
        if (close_after >= 0) {
          if (static_cast<int64_t>(offset) >= close_after) {
            DropConnection(*rq);
            return false;
          }
          want = std::min<size_t>(want, static_cast<size_t>(close_after - static_cast<int64_t>(offset)));
        }
        // offset counts from the start of the body, so the range's first position is added to
        // reach the right place in the file.
        int64_t n = read_at(buf.data(), want, start + static_cast<int64_t>(offset));
        if (n <= 0) return false;
        return sink.write(buf.data(), static_cast<size_t>(n));
      });
}

// Produces the preview for a file, or returns false when there is none: for folders, a box below
// 1, other media types, and pictures whose stored content is missing or empty. A video gets the
// same fixed image whatever the box.
bool Emulator::Impl::IconBytes(const Item& item, int box, std::string* out) {
  const int media = MediaTypeOf(item.name);
  if (item.is_folder || box < 1) return false;
  if (media == 3) {
    *out = VideoIcon();
    return true;
  }
  if (media != 1) return false;
  std::string stored = ReadFileText(store.ContentPath(item.md5, item.size).string());
  if (stored.empty()) return false;
  // A stored file that is no picture is served as it is.
  if (!ScalePicture(stored, box, out)) *out = std::move(stored);
  return true;
}

// Must offer addresses for the same media types that IconBytes can serve. It does not look at the
// stored content, so an address given here can still end in a 404 from OpIcon.
IconUrls Emulator::Impl::IconsOf(const Item& item) const {
  IconUrls urls;
  const int media = MediaTypeOf(item.name);
  if (item.is_folder || (media != 1 && media != 3)) return urls;
  const std::string base = Url("api_transfer_host") + "/icon/";
  const std::string id = "/" + std::to_string(item.id);
  urls.small = base + "small" + id;
  urls.medium = base + "medium" + id;
  urls.large = base + "large" + id;
  urls.max600 = base + "max600" + id;
  return urls;
}

void Emulator::Impl::OpIcon(Ctx& c) {
  // "/icon/<class>/<file id>", unsigned like any picture address.
  std::string rest = c.path.substr(6);
  auto slash = rest.find('/');
  int64_t id = 0;
  // Without a slash the box is 0, and the next line then skips both the id parsing and the lookup.
  // "small/42" yields the box for "small" and the id 42.
  const int box = slash == std::string::npos ? 0 : IconBox(rest.substr(0, slash));
  auto it = box > 0 && ParseInt64(rest.substr(slash + 1), &id) ? store.GetItem(id) : std::nullopt;
  std::string bytes;
  if (!it || !IconBytes(*it, box, &bytes)) {
    XmlError(c, 404, "FileNotFound", "no such picture");
    return;
  }
  ServeBytes(c, std::move(bytes), "image/jpeg");
}

// Second half of the download: turns the token from OpDownloadUrl back into an item and streams
// it. The row is only read here, so the same address serves repeated and ranged requests.
void Emulator::Impl::OpDownloadData(Ctx& c) {
  // Skips the four characters of "/dl/"; what remains of the path is the token.
  std::string token = c.path.substr(4);
  int64_t item_id = 0, owner = 0;
  std::string url;
  {
    std::lock_guard<std::recursive_mutex> lock(store.mutex());
    Stmt s(store.db(), "SELECT item_id, user_id, url FROM downloads WHERE token=?");
    s.Bind(1, token);
    if (s.Step()) {
      item_id = s.Int(0);
      owner = s.Int(1);
      url = Current(s.Text(2));
    }
  }
  // An unknown token leaves url empty. Otherwise the whole request target has to match the
  // recorded address, not just the token.
  if (url.empty() || !TargetMatches(c.target, url)) {
    XmlError(c, 404, "FileNotFound", "unknown download address");
    return;
  }
  // The data request signs the whole download address.
  if (!CheckSession(c, "GET", url, Shape::Xml)) return;
  // The item and the rights are looked up again, because the file may have been deleted or the
  // membership ended since the address was issued. The owner test has to follow CheckSession,
  // which establishes the calling user.
  auto it = store.GetItem(item_id);
  if (owner != c.user_id || !it || it->is_folder || !UserCanUseSpace(c.user_id, it->space)) {
    XmlError(c, 404, "FileNotFound", "the file is gone");
    return;
  }
  ServeFile(c, *it, {});
}

void Emulator::Impl::OpUrlDownload(Ctx& c) {
  // /ext/<item id>[/<any name>][?name=<announced name>]
  std::string rest = c.path.substr(5);
  auto slash = rest.find('/');
  int64_t id = 0;
  // Without a slash, substr(0, npos) takes the whole rest as the id. Any name after the slash is
  // ignored.
  auto it = ParseInt64(rest.substr(0, slash), &id) ? store.GetItem(id) : std::nullopt;
  if (!it || it->is_folder) {
    c.res.status = 404;
    Json::Value v(Json::objectValue);
    v["errorCode"] = "FileNotFound";
    v["errorMsg"] = "no such resource";
    c.res.set_content(JsonText(v), "application/json");
    return;
  }
  // A name parameter, when present, replaces the stored name in the announced file name; the
  // content is the same either way.
  std::string name = c.Has("name") ? c.Get("name") : it->name;
  ServeFile(c, *it, UrlEncode(name));
}

// ---------------------------------------------------------------------------
// Co-shares

void Emulator::Impl::OpListCoshare(Ctx& c) {
  if (!CheckSession(c, "GET", "/api/listJoinCorpCoshare.action", Shape::Json)) return;
  int64_t cid = 0, page_num = 1, page_size = -1;
  if (!c.query_ok || !ParseInt64(c.Get("corpId"), &cid) ||
      (c.Has("pageNum") && (!ParseInt64(c.Get("pageNum"), &page_num) || page_num < 1)) ||
      (c.Has("pageSize") && !ParseInt64(c.Get("pageSize"), &page_size))) {
    Error(c, Shape::Json, "InvalidArgument", "corpId is required; paging must be numeric");
    return;
  }
  if (!UserCanUseSpace(c.user_id, "corp:" + std::to_string(cid))) {
    Error(c, Shape::Json, "CorpUserNotBelongCorp", "not a member of this corporation");
    return;
  }
  std::lock_guard<std::recursive_mutex> lock(store.mutex());
  // The join limits the answer to shares the user is a member of, so belonging to the corporation
  // alone lists nothing. The count leaves folders out.
  Stmt s(store.db(),
         "SELECT s.id, s.name, s.create_time, s.modify_time, s.creator_id, s.creator_name, s.root, m.oper_role, "
         "(SELECT COUNT(*) FROM items i WHERE i.space='coshare:'||s.id AND i.is_folder=0), "
         "(SELECT COALESCE(SUM(size),0) FROM items i WHERE i.space='coshare:'||s.id) "
         "FROM coshares s JOIN coshare_members m ON m.coshare_id=s.id WHERE s.corp_id=? AND m.user_id=? "
         "ORDER BY s.id");
  s.Bind(1, cid).Bind(2, c.user_id);
  std::vector<Json::Value> all;
  while (s.Step()) {
    Json::Value e(Json::objectValue);
    e["corpId"] = std::to_string(cid);
    e["coshareId"] = std::to_string(s.Int(0));
    e["coshareName"] = s.Text(1);
    e["createTime"] = s.Text(2);
    e["modifyTime"] = s.Text(3);
    e["creatorId"] = s.Text(4);
    // The key is always present, but the name is filled in only when getUserName is "1".
    e["creatorName"] = c.Get("getUserName") == "1" ? s.Text(5) : std::string();
    e["fileId"] = std::to_string(s.Int(6));
    e["operRole"] = static_cast<Json::UInt64>(s.Int(7));
    e["totalNum"] = static_cast<Json::UInt64>(s.Int(8));
    e["shareUsedSize"] = static_cast<Json::UInt64>(s.Int(9));
    all.push_back(e);
  }
  Json::Value v(Json::objectValue);
  v["pageNum"] = static_cast<int>(page_num);
  v["pageSize"] = static_cast<int>(page_size < 0 ? static_cast<int64_t>(all.size()) : page_size);
  v["recordCount"] = static_cast<int>(all.size());
  v["data"] = Json::Value(Json::arrayValue);
  // Same page cut as for company files: with 12 shares, pageNum 2 and pageSize 5, entries 5 to 9
  // are returned.
  size_t first = 0, last = all.size();
  if (page_size > 0) {
    first = std::min(all.size(), static_cast<size_t>((page_num - 1) * page_size));
    last = std::min(all.size(), first + static_cast<size_t>(page_size));
  }
  for (size_t i = first; i < last; ++i) v["data"].append(all[i]);
  JsonOk(c, v);
}

// Creates a folder, or returns the existing one of the same name, so repeating the request yields
// the same folder id.
void Emulator::Impl::OpCreateCoshareFolder(Ctx& c) {
  if (!CheckSession(c, "GET", "/api/createCoshareFile.action", Shape::Json)) return;
  std::string coshare = c.Get("coshareId"), name = c.Get("fileName"), parent_id = c.Get("parentId");
  int64_t csid = 0;
  if (!c.query_ok || !ParseInt64(coshare, &csid) || !ValidItemName(name)) {
    Error(c, Shape::Json, "InvalidArgument", "coshareId and a valid fileName are required");
    return;
  }
  // Spans the name check and the insertion, so two simultaneous requests for one name cannot both
  // find it free and create it twice.
  std::lock_guard<std::recursive_mutex> lock(store.mutex());
  // An omitted parent means the share's root folder, which then goes through the same checks as an
  // explicit one.
  if (parent_id.empty()) {
    Stmt s(store.db(), "SELECT root FROM coshares WHERE id=?");
    s.Bind(1, csid);
    if (s.Step()) parent_id = std::to_string(s.Int(0));
  }
  Item parent;
  if (!CorpItem(*this, c, c.Get("corpId"), parent_id, &parent, coshare)) return;
  if (!parent.is_folder) {
    Error(c, Shape::Json, "ParentNotFolder", "parent is not a folder");
    return;
  }
  std::optional<Item> folder;
  for (const auto& ch : store.Children(parent.id)) {
    // The comparison is exact, so names that differ only in case count as different.
    if (ch.name != name) continue;
    if (!ch.is_folder) {
      Error(c, Shape::Json, "FileAlreadyExists", "a file of that name exists");
      return;
    }
    folder = ch;
  }
  if (!folder) {
    Item it;
    it.space = parent.space;
    it.parent = parent.id;
    it.name = name;
    it.is_folder = true;
    it.create_time = it.modify_time = FormatLocalStamp(Now());
    it.id = store.AddItem(it);
    folder = it;
  }
  Json::Value v(Json::objectValue);
  v["fileId"] = std::to_string(folder->id);
  v["fileName"] = folder->name;
  v["createTime"] = folder->create_time;
  v["modifyTime"] = folder->modify_time;
  JsonOk(c, v);
}

void Emulator::Impl::OpCoshareFileInfo(Ctx& c) {
  if (!CheckSession(c, "GET", "/api/getCoshareFileInfo.action", Shape::Json)) return;
  Item it;
  // An empty coshareId has to stop here, because CorpItem would take it as no restriction and
  // accept items from the whole corporation.
  if (c.Get("coshareId").empty()) {
    Error(c, Shape::Json, "InvalidArgument", "coshareId is required");
    return;
  }
  if (!CorpItem(*this, c, c.Get("corpId"), c.Get("fileId"), &it, c.Get("coshareId"))) return;
  JsonOk(c, InfoJson(store, it, c.Get("corpId"), IconsOf(it)));
}

void Emulator::Impl::OpCoshareRecycle(Ctx& c) {
  if (!CheckSession(c, "GET", "/api/putShareFile2Recycle.action", Shape::Json)) return;
  // RemoveList treats an empty share id as a company removal, without the depth test that protects
  // a share's root, so it must not get that far.
  if (c.Get("coshareId").empty()) {
    Error(c, Shape::Json, "InvalidArgument", "coshareId is required");
    return;
  }
  RemoveList(*this, c, c.Get("coshareId"));
}

// ---------------------------------------------------------------------------
// Corporate picture preview

void Emulator::Impl::OpCorpImage(Ctx& c) {
  std::string corp_user = c.Get("corpUserId"), file = c.Get("fileId"), size = c.Get("size");
  std::string key = c.Get("sessionKey"), sig = c.Get("signature"), ts = c.Get("timeStamp");
  std::string secret;
  int64_t user = 0;
  FindSession(key, &secret, &user);
  if (!c.query_ok || user == 0) {
    XmlError(c, 403, "InvalidSessionKey", "session key is not valid");
    return;
  }
  int64_t stamp = 0;
  // Field names and order are part of the signed text, so the client must build exactly the same
  // string. The size is included, so a signature made for one size does not fit another.
  std::string expected = HmacSha1Hex(secret, "CorpUserId=" + corp_user + "&Operate=GET&FileId=" + file +
                                                 "&Size=" + size + "&TimeStamp=" + ts);
  // The time stamp may differ from the clock by up to date_skew in either direction, with the
  // limit itself still accepted.
  if (sig != expected || !ParseInt64(ts, &stamp) || std::llabs(stamp - static_cast<int64_t>(Now())) > date_skew) {
    XmlError(c, 403, "InvalidSignature", "signature does not match");
    return;
  }
  int64_t fid = 0;
  auto it = ParseInt64(file, &fid) ? store.GetItem(fid) : std::nullopt;
  if (!it || it->is_folder || !UserCanUseSpace(user, it->space)) {
    XmlError(c, 404, "FileNotFound", "no such picture");
    return;
  }
  // The corporate user id must be the caller's own in the file's corporation.
  bool own = false;
  {
    std::lock_guard<std::recursive_mutex> lock(store.mutex());
    // The file's space is bound twice, because it may be the corporation's own space or one of its
    // shares. For "coshare:7", share 7 must belong to a corporation where this user has the given
    // corporate user id.
    Stmt s(store.db(),
           "SELECT 1 FROM corp_members m WHERE m.user_id=? AND m.corp_user_id=? AND ("
           "'corp:'||m.corp_id=? OR EXISTS(SELECT 1 FROM coshares s WHERE 'coshare:'||s.id=? AND s.corp_id=m.corp_id))");
    s.Bind(1, user).Bind(2, corp_user).Bind(3, it->space).Bind(4, it->space);
    own = s.Step();
  }
  // A family's pictures are any member's (the space check above).
  if (!own && it->space.rfind("family:", 0) != 0) {
    XmlError(c, 403, "CorpUserNotBelongCorp", "corporate user id does not match");
    return;
  }
  // "W_H": the picture fitted into the larger of the two.
  int64_t w = 0, h = 0;
  auto cross = size.find('_');
  std::string bytes;
  // "320_240" gives a box of 320. A malformed size, a side outside 1 to 4096, or a file without a
  // preview is no error: the stored file is served instead. The limits are tested before the cast
  // to int.
  if (cross == std::string::npos || !ParseInt64(size.substr(0, cross), &w) ||
      !ParseInt64(size.substr(cross + 1), &h) || w < 1 || h < 1 || w > 4096 || h > 4096 ||
      !IconBytes(*it, static_cast<int>(std::max(w, h)), &bytes)) {
    ServeFile(c, *it, {});
    return;
  }
  ServeBytes(c, std::move(bytes), "image/jpeg");
}

}  // namespace emu
