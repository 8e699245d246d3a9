// Seeding a fresh database from a JSON description.
//
// {
//   "users":    [{"login", "password", "nickname", "mobile", "email", "accessToken"}],
//   "families": [{"name", "type", "members": [{"login", "role", "remarkName"}], "files": [node]}],
//   "corps":    [{"name", "manager", "wqId", "maxFileSize", "isPro", "isExpire",
//                 "members": [{"login", "role", "creator", "corpUserId"}], "files": [node],
//                 "coshares": [{"name", "creator", "members": [{"login", "operRole"}], "files": [node]}]}],
//   "personal": {"<login>": [node]}
// }
// node: a folder {"name", "files": [node]} or a file {"name", "text"} or
// {"name", "size"} (deterministic bytes made from the name), a picture
// {"name", "picture": [width, height]} (a real JPEG, or PNG for ".png") or a
// video {"name", "video": size} (deterministic bytes).
#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "emulator/picture.h"
#include "emulator/service.h"

namespace emu {

// A raw literal, so each \n inside it reaches the JSON parser as an escape and becomes a line
// break there. Entries with "size", such as beach.jpg and logo.png, get made-up bytes despite
// their names; only "picture" entries hold a real image. Logins under "members" and "creator" must
// also stand in "users", because seeding looks them up there.
const char* DemoSeedJson() {
  return R"JSON({
  "users": [
    {"login": "demo", "password": "demo123", "nickname": "Demo User", "mobile": "13800000000",
     "email": "demo@example.com"},
    {"login": "alice", "password": "alice123", "nickname": "Alice"}
  ],
  "families": [
    {"name": "Demo Family", "type": 1,
     "members": [{"login": "demo", "role": 1, "remarkName": "Me"}, {"login": "alice", "role": 2, "remarkName": "Alice"}],
     "files": [
       {"name": "Photos", "files": [{"name": "beach.jpg", "size": 48000}]},
       {"name": "Family Pictures", "files": [
         {"name": "IMG_0001.jpg", "picture": [1600, 1200]}, {"name": "IMG_0002.jpg", "picture": [1200, 1600]},
         {"name": "IMG_0003.jpg", "picture": [800, 600]}, {"name": "IMG_0004.png", "picture": [600, 800]},
         {"name": "IMG_0005.jpg", "picture": [1024, 1024]}, {"name": "IMG_0006.jpg", "picture": [90, 90]},
         {"name": "IMG_0007.jpg", "picture": [80, 60]}, {"name": "IMG_0008.jpg", "picture": [2000, 500]},
         {"name": "IMG_0009.jpg", "picture": [500, 2000]}, {"name": "IMG_0010.jpg", "picture": [320, 240]},
         {"name": "IMG_0011.png", "picture": [640, 480]}, {"name": "IMG_0012.jpg", "picture": [1280, 720]},
         {"name": "IMG_0013.jpg", "picture": [720, 1280]}, {"name": "IMG_0014.jpg", "picture": [400, 300]},
         {"name": "IMG_0015.jpg", "picture": [300, 400]}, {"name": "IMG_0016.jpg", "picture": [1000, 750]},
         {"name": "IMG_0017.jpg", "picture": [750, 1000]}, {"name": "IMG_0018.png", "picture": [200, 150]},
         {"name": "IMG_0019.jpg", "picture": [150, 200]}, {"name": "IMG_0020.jpg", "picture": [960, 540]},
         {"name": "IMG_0021.jpg", "picture": [540, 960]}, {"name": "IMG_0022.jpg", "picture": [1400, 1050]},
         {"name": "IMG_0023.jpg", "picture": [100, 1000]}, {"name": "IMG_0024.jpg", "picture": [1000, 100]},
         {"name": "IMG_0025.png", "picture": [640, 640]}, {"name": "IMG_0026.jpg", "picture": [1200, 900]},
         {"name": "IMG_0027.jpg", "picture": [900, 1200]}, {"name": "IMG_0028.jpg", "picture": [480, 360]},
         {"name": "IMG_0029.jpg", "picture": [360, 480]}, {"name": "IMG_0030.jpg", "picture": [1100, 800]},
         {"name": "Birthday clip.mp4", "video": 300000}, {"name": "Recipes.txt", "text": "Grandma's recipes\n"}
       ]},
       {"name": "Notes.txt", "text": "Family notes\n"}
     ]}
  ],
  "corps": [
    {"name": "Demo Corp", "manager": "demo", "wqId": "WQ0001", "maxFileSize": 4294967296, "isPro": true,
     "members": [{"login": "demo", "role": 1, "creator": true}],
     "files": [
       {"name": "Reports", "files": [
         {"name": "q1.txt", "text": "First quarter report\n"},
         {"name": "q2.pdf", "size": 1048576},
         {"name": "Archive", "files": [{"name": "2019.txt", "text": "old\n"}]}
       ]},
       {"name": "Pictures", "files": [
         {"name": "logo.png", "size": 2048},
         {"name": "Corporate Pictures", "files": [
           {"name": "Site 01.jpg", "picture": [1200, 1600]}, {"name": "Site 02.jpg", "picture": [1600, 1200]},
           {"name": "Site 03.png", "picture": [600, 800]}, {"name": "Site 04.jpg", "picture": [800, 600]},
           {"name": "Site 05.jpg", "picture": [1024, 1024]}, {"name": "Site 06.jpg", "picture": [90, 90]},
           {"name": "Site 07.jpg", "picture": [60, 80]}, {"name": "Site 08.png", "picture": [500, 2000]},
           {"name": "Site 09.jpg", "picture": [2000, 500]}, {"name": "Site 10.jpg", "picture": [240, 320]},
           {"name": "Site 11.jpg", "picture": [480, 640]}, {"name": "Site 12.jpg", "picture": [720, 1280]},
           {"name": "Site 13.png", "picture": [1280, 720]}, {"name": "Site 14.jpg", "picture": [300, 400]},
           {"name": "Site 15.jpg", "picture": [400, 300]}, {"name": "Site 16.jpg", "picture": [750, 1000]},
           {"name": "Site 17.jpg", "picture": [1000, 750]}, {"name": "Site 18.png", "picture": [150, 200]},
           {"name": "Site 19.jpg", "picture": [200, 150]}, {"name": "Site 20.jpg", "picture": [540, 960]},
           {"name": "Site 21.jpg", "picture": [960, 540]}, {"name": "Site 22.jpg", "picture": [1050, 1400]},
           {"name": "Site 23.png", "picture": [1000, 100]}, {"name": "Site 24.jpg", "picture": [100, 1000]},
           {"name": "Product demo.mp4", "video": 400000}
         ]},
         {"name": "Documents", "files": [
           {"name": "Handbook.pdf", "size": 200000}, {"name": "Minutes.docx", "size": 30000},
           {"name": "Budget.xlsx", "size": 45000}, {"name": "Agenda.txt", "text": "1. Welcome\n2. Plans\n"}
         ]}
       ]},
       {"name": "readme.txt", "text": "Welcome to the demo corporation.\n"},
       {"name": "big.bin", "size": 5000000}
     ],
     "coshares": [
       {"name": "Team Share", "creator": "demo", "members": [{"login": "demo", "operRole": 1}],
        "files": [{"name": "plan.txt", "text": "The plan\n"}, {"name": "Drafts", "files": []}]}
     ]}
  ]
})JSON";
}

namespace {

// The bytes depend on the name alone and the size only says where they stop, so of two files with
// the same name the shorter is a prefix of the longer. They are the same in every run. The
// reference stays good after the lock is released, as no entry is erased or filled twice.
const std::string& MadeBytes(const std::string& name, int64_t size) {
  // Seeding runs for every emulator a test starts, and the demo's bytes are
  // megabytes: each file's are made once.
  static std::mutex lock;
  static std::map<std::pair<std::string, int64_t>, std::string> made;
  std::lock_guard<std::mutex> guard(lock);
  // A new key starts as an empty string, so a matching size means the bytes are already made. For
  // size 0 that holds at once.
  std::string& out = made[{name, size}];
  if (static_cast<int64_t>(out.size()) == size) return out;
  std::string digest = Md5Hex(name);
  uint64_t x = 0x9E3779B97F4A7C15ull;
  // The cast keeps the value the same whether char is signed or not.
  for (char ch : digest) x = x * 131 + static_cast<unsigned char>(ch);
  out.assign(static_cast<size_t>(size), '\0');
  // A xorshift generator: each step changes the state and gives its lowest byte.
  for (auto& b : out) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    b = static_cast<char>(x & 0xff);
  }
  return out;
}

// Writes one seed into the store, with the same time stamp on all its rows. It neither locks nor
// opens a transaction: LoadSeed does both around Run, so a step may simply return false and leave
// its rows to the rollback. The error string belongs to the caller.
struct Seeder {
  Emulator::Impl& d;
  std::string now;
  std::string* error;

  // Finds the id of a login already in the users table. 0 means there is none, and then the error
  // text is set, so callers only need to test for 0 and stop.
  int64_t User(const std::string& login) {
    Stmt s(d.store.db(), "SELECT id FROM users WHERE login=?");
    s.Bind(1, login);
    if (!s.Step()) {
      *error = "seed names an unknown user: " + login;
      return 0;
    }
    return s.Int(0);
  }

  // Adds a folder row and returns its id, which the caller passes on as the parent of what goes
  // inside. Parent 0 marks the top of a space. It adds without looking for a folder of the same
  // name first.
  int64_t Folder(const std::string& space, int64_t parent, const std::string& name) {
    Item it;
    it.space = space;
    it.parent = parent;
    it.name = name;
    it.is_folder = true;
    it.create_time = it.modify_time = now;
    return d.store.AddItem(it);
  }

  // Adds the nodes below parent depth first and stops at the first bad one, with the error set. A
  // missing "files" key arrives as null and means there is nothing to add, while any other
  // non-array is refused.
  bool Tree(const std::string& space, int64_t parent, const Json::Value& nodes) {
    if (nodes.isNull()) return true;
    if (!nodes.isArray()) {
      *error = "seed \"files\" must be an array";
      return false;
    }
    for (const auto& n : nodes) {
      std::string name = n.get("name", "").asString();
      // Names are single path parts, so both kinds of slash are refused along with the empty name.
      if (name.empty() || name.find_first_of("/\\") != std::string::npos) {
        *error = "seed entry without a valid name";
        return false;
      }
      // Tested before the content keys: a node with "files" is a folder even if it also has "text"
      // or "size". An empty array makes an empty folder, like "Drafts" in the demo.
      if (n.isMember("files")) {
        // The folder is added while the arguments are evaluated, so it exists before its children
        // need its id.
        if (!Tree(space, Folder(space, parent, name), n["files"])) return false;
        continue;
      }
      // Made content is kept for the process and used where it lies.
      std::string text;
      // Points either at the local text or at a string kept by MakePicture or MadeBytes, which
      // spares copying megabytes.
      const std::string* bytes = &text;
      if (n.isMember("text")) {
        text = n["text"].asString();
      } else if (n.isMember("picture")) {
        // A real picture of [width, height], PNG for a ".png" name.
        const Json::Value& p = n["picture"];
        // Anything but a pair becomes 0 and fails the range check below, so one message covers a
        // wrong shape and a wrong size.
        const int w = p.isArray() && p.size() == 2 ? p[0].asInt() : 0;
        const int h = p.isArray() && p.size() == 2 ? p[1].asInt() : 0;
        if (w < 1 || h < 1 || w > 8192 || h > 8192) {
          *error = "seed picture needs [width, height] within 8192: " + name;
          return false;
        }
        // More than four characters are required, so the subtraction cannot wrap and a bare ".png"
        // counts as JPEG.
        const bool png = ToLower(name).size() > 4 && ToLower(name).compare(name.size() - 4, 4, ".png") == 0;
        // The seed is the character code of the first hex digit of the name's MD5. That gives
        // sixteen patterns at most, so two names may share one picture if their sizes and formats
        // match too.
        bytes = &MakePicture(w, h, static_cast<int>(Md5Hex(name)[0]), png);
      } else {
        // "video" wins over "size", and a node with neither becomes an empty file.
        bytes = &MadeBytes(name, n.isMember("video") ? n["video"].asInt64() : n.get("size", 0).asInt64());
      }
      Item it;
      it.space = space;
      it.parent = parent;
      it.name = name;
      it.size = static_cast<int64_t>(bytes->size());
      it.create_time = it.modify_time = now;
      // Must come before AddItem, because it fills in the MD5 that the item's row carries.
      if (!d.store.PutContent(*bytes, &it.md5)) {
        *error = "cannot write seed content";
        return false;
      }
      d.store.AddItem(it);
    }
    return true;
  }

  // Users go first, since members, creators and personal trees are all found by login through
  // User. A missing section is null and loops zero times. Some failures return false without a
  // message; LoadSeed then supplies a general one.
  bool Run(const Json::Value& root) {
    for (const auto& u : root["users"]) {
      std::string login = u.get("login", "").asString(), password = u.get("password", "").asString();
      if (login.empty() || password.empty()) {
        *error = "seed user needs login and password";
        return false;
      }
      Stmt s(d.store.db(), "INSERT INTO users(login, password, access_token, nickname, mobile, email) VALUES(?,?,?,?,?,?)");
      // Without an "accessToken" the user gets a random one, so it differs from run to run;
      // without a "nickname" the login is used.
      s.Bind(1, login).Bind(2, password).Bind(3, u.get("accessToken", RandomToken(32)).asString());
      s.Bind(4, u.get("nickname", login).asString()).Bind(5, u.get("mobile", "").asString());
      s.Bind(6, u.get("email", "").asString());
      if (!s.Run()) {
        *error = "seed user cannot be stored (duplicate login?): " + login;
        return false;
      }
      // Taken right after the insert, as it refers to the last row added.
      int64_t id = d.store.LastId();
      // The space name contains the user's id, so the row has to exist before its root folder can
      // be made. That is why the root is set by a second statement: user 1 gets the space
      // "personal:1".
      int64_t root_id = Folder("personal:" + std::to_string(id), 0, "我的云盘");
      Stmt r(d.store.db(), "UPDATE users SET personal_root=? WHERE id=?");
      r.Bind(1, root_id).Bind(2, id).Run();
    }
    for (const auto& f : root["families"]) {
      Stmt s(d.store.db(),
             "INSERT INTO families(name, type, create_time, expire_time, root, space, price) VALUES(?,?,?,?,0,?,0)");
      // The literal zeros for root and price take no parameter, so the fifth bind is space and not
      // root. The root is filled in by the UPDATE below, once the family's id has named its space.
      s.Bind(1, f.get("name", "Family").asString()).Bind(2, f.get("type", 1).asInt64()).Bind(3, now);
      s.Bind(4, f.get("expireTime", "2099-12-31 23:59:59").asString()).Bind(5, f.get("space", 10240).asInt64());
      if (!s.Run()) return false;
      int64_t fid = d.store.LastId();
      std::string space = "family:" + std::to_string(fid);
      int64_t root_id = Folder(space, 0, f.get("name", "Family").asString());
      Stmt r(d.store.db(), "UPDATE families SET root=? WHERE id=?");
      r.Bind(1, root_id).Bind(2, fid).Run();
      for (const auto& m : f["members"]) {
        int64_t uid = User(m.get("login", "").asString());
        // User has already set the message.
        if (!uid) return false;
        Stmt mm(d.store.db(),
                "INSERT INTO family_members(family_id, user_id, role, remark_name, create_time, use_flag) "
                "VALUES(?,?,?,?,?,1)");
        mm.Bind(1, fid).Bind(2, uid).Bind(3, m.get("role", 1).asInt64()).Bind(4, m.get("remarkName", "").asString());
        mm.Bind(5, now).Run();
      }
      if (!Tree(space, root_id, f["files"])) return false;
    }
    for (const auto& c : root["corps"]) {
      Stmt s(d.store.db(),
             "INSERT INTO corps(name, manager_name, wq_id, create_time, modify_time, max_file_size, root, share_root, "
             "is_pro, is_expire) VALUES(?,?,?,?,?,?,0,0,?,?)");
      // The manager is stored as plain text and not looked up, so it need not be a seeded login.
      s.Bind(1, c.get("name", "Corp").asString()).Bind(2, c.get("manager", "").asString());
      s.Bind(3, c.get("wqId", "").asString()).Bind(4, now).Bind(5, now);
      // The default is 4 x 1024 x 1024 x 1024. The cast picks the 64-bit integer constructor of
      // Json::Value. Binds 7 and 8 are the two flags, because root and share_root are literal
      // zeros before them.
      s.Bind(6, c.get("maxFileSize", Json::Int64(4294967296LL)).asInt64()).Bind(7, c.get("isPro", false).asBool() ? 1 : 0);
      s.Bind(8, c.get("isExpire", false).asBool() ? 1 : 0);
      if (!s.Run()) return false;
      int64_t cid = d.store.LastId();
      std::string space = "corp:" + std::to_string(cid);
      int64_t root_id = Folder(space, 0, c.get("name", "Corp").asString());
      // A second top folder in the same space, beside the root and not inside it. The co-shares
      // below hang under it.
      int64_t share_root = Folder(space, 0, "共享空间");
      Stmt r(d.store.db(), "UPDATE corps SET root=?, share_root=? WHERE id=?");
      r.Bind(1, root_id).Bind(2, share_root).Bind(3, cid).Run();
      for (const auto& m : c["members"]) {
        int64_t uid = User(m.get("login", "").asString());
        if (!uid) return false;
        Stmt mm(d.store.db(),
                "INSERT INTO corp_members(corp_id, user_id, corp_user_id, role, is_creator) VALUES(?,?,?,?,?)");
        // The default is the user's id followed by "01", so user 2 becomes "201".
        mm.Bind(1, cid).Bind(2, uid).Bind(3, m.get("corpUserId", std::to_string(uid) + "01").asString());
        mm.Bind(4, m.get("role", 1).asInt64()).Bind(5, m.get("creator", false).asBool() ? 1 : 0).Run();
      }
      if (!Tree(space, root_id, c["files"])) return false;
      for (const auto& cs : c["coshares"]) {
        std::string name = cs.get("name", "Share").asString();
        Stmt ss(d.store.db(),
                "INSERT INTO coshares(corp_id, name, creator_id, creator_name, create_time, modify_time, root) "
                "VALUES(?,?,?,?,?,?,0)");
        std::string creator = cs.get("creator", "").asString();
        // An empty creator is stored as id 0 without a lookup, so no error is set for it.
        int64_t creator_id = creator.empty() ? 0 : User(creator);
        ss.Bind(1, cid).Bind(2, name).Bind(3, std::to_string(creator_id)).Bind(4, creator).Bind(5, now).Bind(6, now);
        if (!ss.Run()) return false;
        int64_t csid = d.store.LastId();
        // The co-share has a space of its own although its top folder's parent lies in the
        // corporation's space. All its files must be added with this space name.
        std::string cspace = "coshare:" + std::to_string(csid);
        // A co-share's top folder hangs under the corporation's share folder.
        int64_t top = Folder(cspace, share_root, name);
        Stmt u(d.store.db(), "UPDATE coshares SET root=? WHERE id=?");
        u.Bind(1, top).Bind(2, csid).Run();
        for (const auto& m : cs["members"]) {
          int64_t uid = User(m.get("login", "").asString());
          if (!uid) return false;
          Stmt mm(d.store.db(), "INSERT INTO coshare_members(coshare_id, user_id, oper_role) VALUES(?,?,?)");
          mm.Bind(1, csid).Bind(2, uid).Bind(3, m.get("operRole", 1).asInt64()).Run();
        }
        if (!Tree(cspace, top, cs["files"])) return false;
      }
    }
    // Comes last because it needs the root folders made in the users loop. Anything that is not an
    // object is passed over.
    const Json::Value& personal = root["personal"];
    if (personal.isObject()) {
      for (const auto& login : personal.getMemberNames()) {
        int64_t uid = User(login);
        if (!uid) return false;
        Stmt s(d.store.db(), "SELECT personal_root FROM users WHERE id=?");
        s.Bind(1, uid);
        // The root is read back from the users row, as the first loop does not keep it. The space
        // name must be built exactly as it was there, or the files would land outside the user's
        // space.
        if (!s.Step() || !Tree("personal:" + std::to_string(uid), s.Int(0), personal[login])) return false;
      }
    }
    return true;
  }
};

}  // namespace

// Loads a seed as a whole or not at all: Run works inside one transaction, which is rolled back on
// the first failure. The error should come in empty, since a text already in it would be kept in
// place of the general message.
bool Emulator::Impl::LoadSeed(const std::string& json, std::string* error) {
  bool ok = false;
  Json::Value root = ParseJsonOrNull(json, &ok);
  if (!ok || !root.isObject()) {
    *error = "seed is not a JSON object";
    return false;
  }
  // Held until the commit or rollback is done, so other users of this mutex cannot get in between.
  // It is recursive, so this thread may lock it again further down.
  std::lock_guard<std::recursive_mutex> lock(store.mutex());
  // Now includes the emulator's clock offset, so seeded times follow its clock and not the
  // machine's.
  Seeder s{*this, FormatLocalStamp(Now()), error};
  store.Exec("BEGIN");
  bool done = false;
  // JsonCpp throws when a value cannot be converted, such as a word where a number belongs.
  // Catching it here leaves done false, so the rollback below still runs and the transaction does
  // not stay open.
  try {
    done = s.Run(root);
  } catch (const std::exception& e) {
    *error = std::string("seed has a value of the wrong type: ") + e.what();
  }
  if (!done) {
    store.Exec("ROLLBACK");
    // A more exact message set by Run is kept.
    if (error->empty()) *error = "seed cannot be stored";
    return false;
  }
  // The seed counts as loaded only if the commit itself succeeds.
  return store.Exec("COMMIT");
}

}  // namespace emu
