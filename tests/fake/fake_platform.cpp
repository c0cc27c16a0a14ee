// The recording fake platform; see fake_platform.h for the model.
// The runtime's headers come first: see the note on EOF in fake_platform.h.
#include "process/process.h"
#include "stream/stream.h"

#include "fake/fake_platform.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <sstream>

namespace fake {

namespace {

// --- Load-time snapshot of runtime globals ------------------------------------

struct Snapshot {
  // Address of the registered object; remember() compares it with each new registration and keeps
  // only the first snapshot taken for an address.
  void* object;
  // The object's bytes as they were when registered; reset() copies them back over the object with
  // memcpy, byte for byte.
  std::vector<uint8_t> bytes;
};

// A function-local static is built on its first call, so the static initialiser below can register
// objects before any other code of this file has run.
std::vector<Snapshot>& snapshots() {
  static std::vector<Snapshot> list;
  return list;
}

// Registered from a static initialiser: the runtime's tables are constant-
// initialised, so they hold their load values before any code runs.
const bool runtime_remembered = [] {
  // Each call goes through the template remember(T&), which passes sizeof the object, so the whole
  // object is captured whatever its type.
  remember(dosrt::_streams);
  remember(dosrt::_openfd);
  remember(dosrt::_fmode);
  remember(dosrt::_notUmask);
  remember(dosrt::_exitbuf);
  remember(dosrt::_exitfopen);
  remember(dosrt::_exitopen);
  remember(dosrt::errno_);
  remember(dosrt::_doserrno);
  return true;
}();

// --- The world ------------------------------------------------------------------

enum class Kind { File, Directory, Device };

// One entry of the world. The paths map, aliases and open handles all hold shared pointers to it,
// so a node removed from the map lives on while a handle still refers to it.
struct Node {
  Kind kind = Kind::File;
  std::string name;  // the name it was made under (for limit_size)
  std::string bytes;  // file contents, or what a device was given
  std::string input;  // device: what reads deliver
  // Shared by every handle attached to the device, unlike a file's position, which each Handle
  // keeps for itself.
  size_t input_pos = 0;
  // A file keeps the archive bit unless given other attributes; device() sets 0 and
  // add_directory() sets ATTR_DIRECTORY.
  uint16_t attributes = ATTR_ARCHIVE;
};
using NodeP = std::shared_ptr<Node>;

struct Handle {
  NodeP node;  // null: not open
  uint32_t pos = 0;
  // The access given to open_file: 0 for reading, 1 for writing, 2 for both. read_handle refuses 1
  // and write_handle refuses 0; create_file and the standard handles use 2.
  uint8_t access = 2;
};

struct Rule {
  std::string op;
  uint16_t code;
  int16_t handle;
  int nth;    // calls to let pass before the first failure
  int times;  // failures to give; < 0 for ever
  // Counts every call matching op and handle since the rule was added, failing or not; injected()
  // compares it with nth and times.
  int seen = 0;
};

struct ReadShape {
  // One entry is used up per read_handle call on the handle; once they are spent, limit applies
  // instead, with 0 meaning no limit.
  std::vector<uint16_t> chunks;
  size_t next = 0;
  uint16_t limit = 0;
};

// Everything the fake knows, in one static instance; reset() puts each field back to its default.
struct World {
  std::map<std::string, NodeP> paths;  // files, directories and devices by name
  // Indexed by handle number; a null node marks a free slot.
  Handle handles[20];
  // Also indexed by handle number and cleared only by reset(), never by close_handle, so a reused
  // number shows the bytes of both uses.
  std::string written[20];
  // Kept so that console_input() still reaches the device put on handle 0 at reset, even after
  // redirect() has moved handle 0 elsewhere.
  NodeP console_in;
  std::vector<Rule> rules;
  std::map<int16_t, ReadShape> reads;
  std::map<std::string, uint32_t> limits;
  std::vector<Call> record;

  // Each block heap_alloc handed out, with the size asked for; heap_free erases its entry, and
  // reset() deletes whatever is left.
  std::map<void*, uint16_t> blocks;
  // -1 means no limit, 0 makes the next heap_alloc fail, and n > 0 lets n more succeed.
  int heap_left = -1;
  int bad_frees = 0;

  uint16_t version = 0x0005;
  uint16_t psp = 0x0F00;
  std::map<uint16_t, uint16_t> psp_words;
  uint16_t tail_length = 0;
  std::string tail_area = "\r";
  std::string environment;
  uint16_t data_segment = 0x1000;
  uint16_t static_size = 0x0800;
  uint16_t argument_room = 1024;
  // Allocated lazily by argument_base(), with one byte more than argument_room.
  std::unique_ptr<uint8_t[]> argument_buffer;
  std::vector<Resize> resizes;
  std::vector<DataSegment> setups;
  bool room_offered = false;
  bool view_offered = false;
  std::set<int16_t> pausing;  // handles whose source has nothing more yet
  // The last buffer handed out by read_view (view) and write_room (room); each new call replaces
  // and frees the previous one, so a pointer stays usable only until the next call of the same
  // function.
  std::unique_ptr<uint8_t[]> view;
  std::unique_ptr<uint8_t[]> room;
};

World& world() {
  static World w;
  return w;
}

// Devices get attribute 0, which is what get_attributes reports for them.
NodeP device(std::string name, std::string input = {}) {
  auto n = std::make_shared<Node>();
  n->kind = Kind::Device;
  n->name = std::move(name);
  n->input = std::move(input);
  n->attributes = 0;
  return n;
}

// Splits at the last '/' or '\\': "a/b\\c" gives "a/b", "c" gives "", and "\\x" also gives "", the
// root.
std::string parent_of(const std::string& path) {
  size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// Exact string lookup with no case folding, so "A\\B" and "a/b" are different entries.
NodeP find(const std::string& path) {
  auto it = world().paths.find(path);
  return it == world().paths.end() ? nullptr : it->second;
}

// True when the directory that would hold `path` exists.
bool parent_exists(const std::string& path) {
  std::string parent = parent_of(path);
  if (parent.empty()) return true;
  NodeP p = find(parent);
  return p != nullptr && p->kind == Kind::Directory;
}

// Returns -1 when all 20 slots are taken; callers check that before attach() indexes with it.
int lowest_free() {
  for (int h = 0; h < 20; ++h) {
    if (!world().handles[h].node) return h;
  }
  return -1;
}

// Null for numbers outside 0..19 and for free slots, so callers need only this one test.
Handle* open_handle(int16_t h) {
  if (h < 0 || h >= 20 || !world().handles[h].node) return nullptr;
  return &world().handles[h];
}

// The reference points into the record vector and is valid only until the next push_back, so each
// platform function fills in its own Call before anything else records.
Call& record(std::string op) {
  world().record.push_back(Call{});
  world().record.back().op = std::move(op);
  return world().record.back();
}

// The code an injected fault gives for this call, or 0.
uint16_t injected(std::string_view op, int16_t handle) {
  // Rules are tried in the order they were added. The first that fires returns at once, so rules
  // after it do not count this call.
  for (Rule& r : world().rules) {
    // Calls without a handle (open_file, create_file, get_attributes) pass ANY_HANDLE.
    if (r.op != op || (r.handle != ANY_HANDLE && handle != ANY_HANDLE && r.handle != handle)) continue;
    // With nth 1 and times 1, only index 0 fails. With nth 3 and times 2, indexes 2 and 3 fail,
    // which are the third and fourth matching calls. With times < 0, every call from index nth - 1
    // on fails.
    int index = r.seen++;
    if (index >= r.nth - 1 && (r.times < 0 || index < r.nth - 1 + r.times)) return r.code;
  }
  return 0;
}

// Keyed by the name the node was made under, so an alias shares the limit of the name it points
// to; a missing entry means no limit (UINT32_MAX).
uint32_t size_limit(const Node& n) {
  auto it = world().limits.find(n.name);
  return it == world().limits.end() ? UINT32_MAX : it->second;
}

// Each of handles 0..4 gets a fresh device; only handle 0's device is kept in console_in.
void standard_handles() {
  World& w = world();
  w.console_in = device("<stdin>");
  w.handles[0] = Handle{w.console_in, 0, 2};
  w.handles[1] = Handle{device("<stdout>"), 0, 2};
  w.handles[2] = Handle{device("<stderr>"), 0, 2};
  w.handles[3] = Handle{device("<aux>"), 0, 2};
  w.handles[4] = Handle{device("<prn>"), 0, 2};
}

// Its sizeof counts the literal's own terminating zero, which reset() copies too.
const char DEFAULT_ENVIRONMENT[] = "COMSPEC=C:\\COMMAND.COM\0\0\x01\0C:\\DOSCOPY.EXE";

}  // namespace

// A linear search by address. A repeated address keeps its first snapshot and still returns true.
bool remember(void* object, std::size_t size) {
  for (const Snapshot& s : snapshots()) {
    if (s.object == object) return true;
  }
  const uint8_t* p = static_cast<const uint8_t*>(object);
  snapshots().push_back(Snapshot{object, std::vector<uint8_t>(p, p + size)});
  return true;
}

void reset() {
  (void)runtime_remembered;
  // The runtime globals are restored first, before the fake's own state is rebuilt.
  for (const Snapshot& s : snapshots()) std::memcpy(s.object, s.bytes.data(), s.bytes.size());

  World& w = world();
  // Blocks the test never freed are deleted, so live_blocks() starts each test at 0.
  for (auto& [block, size] : w.blocks) delete[] static_cast<uint8_t*>(block);
  w.blocks.clear();
  w.heap_left = -1;
  w.bad_frees = 0;

  w.paths.clear();
  // Every slot is cleared before standard_handles() refills 0..4, so handles opened by the last
  // test are dropped without recording a close.
  for (auto& h : w.handles) h = Handle{};
  for (auto& s : w.written) s.clear();
  standard_handles();
  w.rules.clear();
  w.reads.clear();
  w.limits.clear();
  w.record.clear();

  w.version = 0x0005;
  w.psp = 0x0F00;
  // Only these two PSP words are set; psp_word() gives 0 for any other offset.
  w.psp_words = {{0x02, 0xA000}, {0x2C, 0x0E00}};
  w.tail_length = 0;
  w.tail_area = "\r";
  w.environment.assign(DEFAULT_ENVIRONMENT, sizeof DEFAULT_ENVIRONMENT);  // with the final zero
  w.data_segment = 0x1000;
  w.static_size = 0x0800;
  w.argument_room = 1024;
  w.argument_buffer.reset();
  w.resizes.clear();
  w.setups.clear();
  w.room_offered = false;
  w.view_offered = false;
  w.pausing.clear();
}

// --- Files, directories, devices -------------------------------------------

void add_directory(const std::string& path) {
  // The empty path is the root, which always exists; this also ends the recursion.
  if (path.empty()) return;
  // An existing directory stops the walk. A file or device of the same name is replaced by a new
  // directory.
  if (NodeP n = find(path); n && n->kind == Kind::Directory) return;
  // Parents come first: "a/b/c" adds "a", then "a/b", then "a/b/c".
  add_directory(parent_of(path));
  auto n = std::make_shared<Node>();
  n->kind = Kind::Directory;
  n->name = path;
  n->attributes = ATTR_DIRECTORY;
  world().paths[path] = n;
}

void add_file(const std::string& path, std::string_view bytes, uint16_t attributes) {
  add_directory(parent_of(path));
  // A new node replaces any earlier entry. Handles already open on the old node keep its bytes,
  // while contents() shows the new ones.
  auto n = std::make_shared<Node>();
  n->name = path;
  n->bytes.assign(bytes);
  n->attributes = attributes;
  world().paths[path] = n;
}

void add_device(const std::string& name, std::string_view input) {
  world().paths[name] = device(name, std::string(input));
}

void alias(const std::string& path, const std::string& existing) {
  // When `existing` is missing, nothing is added. Otherwise both names share one node, so writes
  // through either show under both.
  NodeP n = find(existing);
  if (n) world().paths[path] = n;
}

// Only the name goes; handles open on the node keep it alive and usable.
void remove(const std::string& path) { world().paths.erase(path); }

bool exists(const std::string& path) { return find(path) != nullptr; }

bool is_file(const std::string& path) {
  NodeP n = find(path);
  return n && n->kind == Kind::File;
}

std::string contents(const std::string& path) {
  NodeP n = find(path);
  // Gives "" for devices, directories and missing names alike, which looks the same as an empty
  // file; is_file() tells them apart.
  return n && n->kind == Kind::File ? n->bytes : std::string();
}

uint16_t attributes(const std::string& path) {
  NodeP n = find(path);
  return n ? n->attributes : 0xFFFF;
}

std::string device_output(const std::string& name) {
  NodeP n = find(name);
  return n && n->kind == Kind::Device ? n->bytes : std::string();
}

// --- Handles ------------------------------------------------------------------

bool handle_open(int16_t handle) { return open_handle(handle) != nullptr; }

int open_handles() {
  int n = 0;
  // Counts the slots with a node, including the standard handles and those taken by
  // exhaust_handles().
  for (const Handle& h : world().handles) n += h.node ? 1 : 0;
  return n;
}

uint32_t position(int16_t handle) {
  Handle* h = open_handle(handle);
  return h ? h->pos : 0;
}

std::string written(int16_t handle) {
  // Numbers outside 0..19 give "" instead of indexing past the array.
  return handle >= 0 && handle < 20 ? world().written[handle] : std::string();
}

void console_input(std::string_view bytes) {
  // input_pos goes back to 0, so reads deliver the new bytes from their start.
  world().console_in->input.assign(bytes);
  world().console_in->input_pos = 0;
}

void redirect(int16_t handle, const std::string& path) {
  // An existing file keeps its bytes, but the handle starts at position 0 anyway.
  if (!is_file(path)) add_file(path);
  // The handle's previous node is dropped without close_handle, so no close is recorded.
  world().handles[handle] = Handle{find(path), 0, 2};
}

int exhaust_handles() {
  int taken = 0;
  for (Handle& h : world().handles) {
    if (!h.node) {
      // Each free slot gets its own device that reads nothing, so open_file and create_file then
      // give TOO_MANY_OPEN.
      h = Handle{device("<busy>"), 0, 2};
      ++taken;
    }
  }
  return taken;
}

// --- Faults -------------------------------------------------------------------

void read_limit(int16_t handle, uint16_t max) { world().reads[handle].limit = max; }

void read_chunks(int16_t handle, std::vector<uint16_t> sizes) {
  ReadShape& r = world().reads[handle];
  r.chunks = std::move(sizes);
  // Restarts the chunk list; a read_limit set earlier stays for after it.
  r.next = 0;
}

void fail(std::string_view op, uint16_t code, int16_t handle, int nth, int times) {
  // The rule's seen count starts at 0, so nth counts from this moment.
  world().rules.push_back(Rule{std::string(op), code, handle, nth, times});
}

void offer_room(bool offered) { world().room_offered = offered; }
void offer_view(bool offered) { world().view_offered = offered; }
void pauses(int16_t handle, bool pausing) {
  if (pausing) {
    world().pausing.insert(handle);
  } else {
    world().pausing.erase(handle);
  }
}

void limit_size(const std::string& path, uint32_t max_bytes) {
  NodeP n = find(path);
  // For a name not yet present, the path text itself is the key. create_file names a new node by
  // that same text, so a limit set before creation applies to the file.
  world().limits[n ? n->name : path] = max_bytes;
}

void heap_fail_after(int successes) { world().heap_left = successes; }
void heap_unlimited() { world().heap_left = -1; }
int live_blocks() { return static_cast<int>(world().blocks.size()); }
int bad_frees() { return world().bad_frees; }

// --- The record -----------------------------------------------------------------

std::ostream& operator<<(std::ostream& out, const Call& c) {
  // Prints, for example, read_handle(h=5 arg=512 arg2=0) -> code 0, result 3, 3 bytes.
  out << c.op << "(";
  if (!c.path.empty()) out << "\"" << c.path << "\" ";
  out << "h=" << c.handle << " arg=" << c.arg << " arg2=" << c.arg2 << ") -> code " << c.code << ", result "
      << c.result;
  if (!c.data.empty()) out << ", " << c.data.size() << " bytes";
  return out;
}

const std::vector<Call>& calls() { return world().record; }

// Returns copies in record order, so the vector stays valid after later calls.
std::vector<Call> calls(std::string_view op) {
  std::vector<Call> out;
  for (const Call& c : world().record) {
    if (c.op == op) out.push_back(c);
  }
  return out;
}

int count(std::string_view op) {
  return static_cast<int>(std::count_if(world().record.begin(), world().record.end(),
                                        [&](const Call& c) { return c.op == op; }));
}

int count(std::string_view op, int16_t handle) {
  return static_cast<int>(std::count_if(world().record.begin(), world().record.end(),
                                        [&](const Call& c) { return c.op == op && c.handle == handle; }));
}

// Collects the counts asked for (arg), not the counts done (result).
static std::vector<int32_t> sizes_of(std::string_view op, int16_t handle) {
  std::vector<int32_t> out;
  for (const Call& c : world().record) {
    if (c.op == op && c.handle == handle) out.push_back(c.arg);
  }
  return out;
}

std::vector<int32_t> read_sizes(int16_t handle) { return sizes_of("read_handle", handle); }
std::vector<int32_t> write_sizes(int16_t handle) { return sizes_of("write_handle", handle); }

// The world is kept; only the record is emptied.
void forget_calls() { world().record.clear(); }

std::string dump() {
  std::ostringstream out;
  for (const Call& c : world().record) out << c << "\n";
  return out.str();
}

// --- The process image ------------------------------------------------------------

void set_version(uint16_t version) { world().version = version; }
void set_psp_segment(uint16_t segment) { world().psp = segment; }
void set_psp_word(uint16_t offset, uint16_t value) { world().psp_words[offset] = value; }
// env_byte() looks this PSP word up on each call, so changing it changes which segment delivers
// the environment.
void set_environment_segment(uint16_t segment) { set_psp_word(0x2C, segment); }

void set_tail(std::string_view bytes) {
  // The length counts only the given bytes. The CR appended after them is what
  // tail_byte(bytes.size()) returns.
  world().tail_length = static_cast<uint16_t>(bytes.size());
  world().tail_area.assign(bytes);
  world().tail_area.push_back('\r');
}

void set_tail_raw(uint16_t length, std::string_view area) {
  // No CR is added here, and the length need not match the area's size.
  world().tail_length = length;
  world().tail_area.assign(area);
}

void set_environment(std::string_view block) { world().environment.assign(block); }
void set_data_segment(uint16_t segment) { world().data_segment = segment; }
void set_static_data_size(uint16_t size) { world().static_size = size; }

void set_argument_room(uint16_t room) {
  world().argument_room = room;
  // The old buffer is dropped, so the next argument_base() allocates one at the new size.
  world().argument_buffer.reset();
}

uint8_t* argument_base() {
  World& w = world();
  // room + 1 bytes, so the top, argument_base() + argument_room(), still lies inside the buffer.
  if (!w.argument_buffer) w.argument_buffer = std::make_unique<uint8_t[]>(w.argument_room + 1u);
  return w.argument_buffer.get();
}

uint16_t argument_room() { return world().argument_room; }

const std::vector<Resize>& resizes() { return world().resizes; }
const std::vector<DataSegment>& data_segment_setups() { return world().setups; }

}  // namespace fake

// =============================================================================
// The platform functions.

namespace dosrt::platform {

using fake::Call;
using fake::Handle;
using fake::Kind;
using fake::NodeP;

namespace {

using namespace dos;

// Stores the DOS code in the record and passes it on as the function's result.
uint16_t finish(Call& c, uint16_t code) {
  c.code = code;
  return code;
}

// The caller must have checked lowest_free() >= 0. The new handle starts at position 0.
int16_t attach(NodeP node, uint8_t access) {
  int h = fake::lowest_free();
  fake::world().handles[h] = Handle{std::move(node), 0, access};
  return static_cast<int16_t>(h);
}

}  // namespace

uint16_t create_file(const char* path, uint16_t attribute, int16_t* handle) {
  Call& c = fake::record("create_file");
  c.path = path;
  c.arg = attribute;
  // An injected fault is checked first, so a failing call leaves the world unchanged.
  if (uint16_t code = fake::injected("create_file", fake::ANY_HANDLE)) return finish(c, code);
  if (fake::lowest_free() < 0) return finish(c, TOO_MANY_OPEN);
  if (!fake::parent_exists(path)) return finish(c, PATH_NOT_FOUND);
  NodeP n = fake::find(path);
  // A directory, or a read-only file, cannot be created over; both give ACCESS_DENIED.
  if (n && n->kind == Kind::Directory) return finish(c, ACCESS_DENIED);
  if (n && n->kind == Kind::File && (n->attributes & fake::ATTR_READ_ONLY)) return finish(c, ACCESS_DENIED);
  // An existing file is truncated and takes the new attribute; handles already open on it now see
  // it empty.
  if (n && n->kind == Kind::File) {
    n->bytes.clear();
    n->attributes = attribute;
  } else if (!n) {
    n = std::make_shared<fake::Node>();
    n->name = path;
    n->attributes = attribute;
    fake::world().paths[path] = n;
  }
  *handle = attach(n, 2);
  c.handle = *handle;
  c.result = *handle;
  return 0;
}

uint16_t open_file(const char* path, uint8_t access, int16_t* handle) {
  Call& c = fake::record("open_file");
  c.path = path;
  c.arg = access;
  if (uint16_t code = fake::injected("open_file", fake::ANY_HANDLE)) return finish(c, code);
  // Checked before the free handles, so an access above 2 gives 12 even when all handles are in
  // use.
  if (access > 2) return finish(c, INVALID_ACCESS);
  if (fake::lowest_free() < 0) return finish(c, TOO_MANY_OPEN);
  NodeP n = fake::find(path);
  // A missing entry gives FILE_NOT_FOUND when its directory exists, and PATH_NOT_FOUND otherwise.
  if (!n) return finish(c, fake::parent_exists(path) ? FILE_NOT_FOUND : PATH_NOT_FOUND);
  if (n->kind == Kind::Directory) return finish(c, ACCESS_DENIED);
  // Only files can be read-only. Devices open with any access, and access 0 opens a read-only
  // file.
  if (n->kind == Kind::File && access != 0 && (n->attributes & fake::ATTR_READ_ONLY)) return finish(c, ACCESS_DENIED);
  *handle = attach(n, access);
  c.handle = *handle;
  c.result = *handle;
  return 0;
}

uint16_t close_handle(int16_t handle) {
  Call& c = fake::record("close_handle");
  c.handle = handle;
  Handle* h = fake::open_handle(handle);
  if (!h) return finish(c, INVALID_HANDLE);
  // The fault code is taken before the slot is freed, and the handle is freed even when a code is
  // returned.
  uint16_t code = fake::injected("close_handle", handle);
  *h = Handle{};
  return finish(c, code);
}

uint16_t read_handle(int16_t handle, void* buffer, uint16_t count, uint16_t* done) {
  Call& c = fake::record("read_handle");
  c.handle = handle;
  c.arg = count;
  *done = 0;
  Handle* h = fake::open_handle(handle);
  if (!h) return finish(c, INVALID_HANDLE);
  if (uint16_t code = fake::injected("read_handle", handle)) return finish(c, code);
  if (h->access == 1) return finish(c, ACCESS_DENIED);

  uint32_t want = count;
  auto shape = fake::world().reads.find(handle);
  if (shape != fake::world().reads.end()) {
    fake::ReadShape& r = shape->second;
    if (r.next < r.chunks.size()) {
      // Chunks take precedence over the limit. With count 512 and chunks {3, 0}, the first read
      // gives at most 3 bytes and the second 0.
      want = std::min<uint32_t>(want, r.chunks[r.next++]);
    } else if (r.limit != 0) {
      want = std::min<uint32_t>(want, r.limit);
    }
  }
  fake::Node& n = *h->node;
  // Files read their bytes at the handle's position; devices read their input at the position
  // shared by all their handles.
  const std::string& source = n.kind == Kind::File ? n.bytes : n.input;
  uint32_t from = n.kind == Kind::File ? h->pos : static_cast<uint32_t>(n.input_pos);
  // With 10 bytes, from 8 and want 512, got is 2. When from is at or past the end, got is 0, which
  // is end of file.
  uint32_t got = from < source.size() ? std::min<uint32_t>(want, static_cast<uint32_t>(source.size()) - from) : 0;
  std::memcpy(buffer, source.data() + from, got);
  if (n.kind == Kind::File) {
    h->pos += got;
  } else {
    n.input_pos += got;
  }
  *done = static_cast<uint16_t>(got);
  c.result = static_cast<int32_t>(got);
  // Records the bytes actually given, not the size of the buffer.
  c.data.assign(source, from, got);
  return 0;
}

uint16_t write_handle(int16_t handle, const void* buffer, uint16_t count, uint16_t* done) {
  Call& c = fake::record("write_handle");
  c.handle = handle;
  c.arg = count;
  // Captured before any check, so a failing write still shows what it was asked to write.
  if (count != 0) c.data.assign(static_cast<const char*>(buffer), count);
  *done = 0;
  Handle* h = fake::open_handle(handle);
  if (!h) return finish(c, INVALID_HANDLE);
  if (uint16_t code = fake::injected("write_handle", handle)) return finish(c, code);
  if (h->access == 0) return finish(c, ACCESS_DENIED);

  fake::Node& n = *h->node;
  if (n.kind != Kind::File) {
    // Devices take every byte; size limits do not apply to them.
    n.bytes.append(c.data);
    fake::world().written[handle] += c.data;
    *done = count;
    c.result = count;
    return 0;
  }
  if (count == 0) {
    // A zero-count write sets the file's length to the position. It truncates, or zero-fills when
    // the position is past the end, and records result 0.
    n.bytes.resize(h->pos);
    return 0;
  }
  uint32_t limit = fake::size_limit(n);
  // With limit 100, position 90 and count 20, fits is 10. At or past the limit, fits is 0, and the
  // call still returns success with a short count.
  uint32_t fits = limit > h->pos ? std::min<uint32_t>(count, limit - h->pos) : 0;
  if (fits > 0) {
    // After a seek past the end, the gap is filled with zeros before the new bytes go in.
    if (n.bytes.size() < h->pos + fits) n.bytes.resize(h->pos + fits, '\0');
    n.bytes.replace(h->pos, fits, c.data, 0, fits);
    h->pos += fits;
    // Only the bytes that fit are added to written(), as in the file.
    fake::world().written[handle].append(c.data, 0, fits);
  }
  *done = static_cast<uint16_t>(fits);
  c.result = static_cast<int32_t>(fits);
  return 0;
}

// Not a call of its own: the record stays the calls a program makes.
uint8_t* write_room(int16_t handle, uint16_t size) {
  fake::World& w = fake::world();
  // Null when room is not offered or the handle is closed; nothing is recorded either way.
  if (!w.room_offered || !fake::open_handle(handle)) return nullptr;
  // Just the size asked for, so that the sanitizer sees a store past it,
  // and filled with what a caller must not count on.
  w.room = std::make_unique<uint8_t[]>(size);
  std::memset(w.room.get(), 0xEE, size);
  return w.room.get();
}

// Not a call of its own either. A fresh area of just the size asked for, so
// that the sanitizer sees a read past its end.
const uint8_t* read_view(int16_t handle, uint16_t size) {
  fake::World& w = fake::world();
  fake::Handle* h = fake::open_handle(handle);
  // Only files on handles open for reading qualify; devices, closed handles and write-only handles
  // get null.
  if (!w.view_offered || h == nullptr || h->node->kind != Kind::File || h->access == 1) return nullptr;
  const std::string& bytes = h->node->bytes;
  // Null for size 0, or when fewer than size bytes remain. At position 4 of 10 bytes, asking for 8
  // finds 6 and gives null. The position is not moved.
  if (size == 0 || h->pos > bytes.size() || bytes.size() - h->pos < size) return nullptr;
  w.view = std::make_unique<uint8_t[]>(size);
  std::memcpy(w.view.get(), bytes.data() + h->pos, size);
  return w.view.get();
}

// Not a call of its own: a question the DOS program never asks.
bool read_would_wait(int16_t handle) {
  fake::World& w = fake::world();
  // True only for an open handle marked by pauses(); a closed handle is never reported as waiting.
  return fake::open_handle(handle) != nullptr && w.pausing.count(handle) != 0;
}

uint16_t seek_handle(int16_t handle, int32_t offset, uint8_t origin, int32_t* position) {
  Call& c = fake::record("seek_handle");
  c.handle = handle;
  c.arg = offset;
  c.arg2 = origin;
  Handle* h = fake::open_handle(handle);
  if (!h) return finish(c, INVALID_HANDLE);
  if (uint16_t code = fake::injected("seek_handle", handle)) return finish(c, code);
  // An origin above 2 gives code 1, checked after the fault rules.
  if (origin > 2) return finish(c, 1);
  // Seeking a device always lands at 0, without moving the device's input position.
  if (h->node->kind != Kind::File) {
    *position = 0;
    return 0;
  }
  // Origin 0 counts from the start, 1 from the position, and 2 from the end. Position 10, origin
  // 1, offset -4 gives 6; a 5-byte file, origin 2, offset -6 gives -1, which fails with
  // SEEK_ERROR.
  int64_t base = origin == 0 ? 0 : origin == 1 ? h->pos : static_cast<int64_t>(h->node->bytes.size());
  int64_t to = base + offset;
  if (to < 0) return finish(c, SEEK_ERROR);
  // The position may pass the end; reads there give 0, and writes fill the gap.
  h->pos = static_cast<uint32_t>(to);
  *position = static_cast<int32_t>(to);
  c.result = *position;
  return 0;
}

uint16_t get_attributes(const char* path, uint16_t* attributes) {
  Call& c = fake::record("get_attributes");
  c.path = path;
  if (uint16_t code = fake::injected("get_attributes", fake::ANY_HANDLE)) return finish(c, code);
  NodeP n = fake::find(path);
  // Same rule as open_file: FILE_NOT_FOUND when the directory exists, and PATH_NOT_FOUND
  // otherwise.
  if (!n) return finish(c, fake::parent_exists(path) ? FILE_NOT_FOUND : PATH_NOT_FOUND);
  *attributes = n->attributes;
  c.result = n->attributes;
  return 0;
}

uint16_t device_info(int16_t handle, uint16_t* info) {
  Call& c = fake::record("device_info");
  c.handle = handle;
  Handle* h = fake::open_handle(handle);
  if (!h) return finish(c, INVALID_HANDLE);
  if (uint16_t code = fake::injected("device_info", handle)) return finish(c, code);
  *info = h->node->kind == Kind::Device ? 0x80 : 0x00;
  c.result = *info;
  return 0;
}

// Compares nodes, not names, so an alias of the open file counts as the same file. A closed handle
// or a missing path gives false, and handle_path is not used.
bool same_file(int16_t handle, const char* handle_path, const char* path) {
  Call& c = fake::record("same_file");
  c.handle = handle;
  c.path = path;
  (void)handle_path;
  Handle* h = fake::open_handle(handle);
  NodeP n = fake::find(path);
  bool same = h != nullptr && n != nullptr && h->node == n;
  c.result = same ? 1 : 0;
  return same;
}

void* heap_alloc(uint16_t size) {
  Call& c = fake::record("heap_alloc");
  c.arg = size;
  fake::World& w = fake::world();
  // With no successes left, the call is still recorded, with result 0.
  if (w.heap_left == 0) return nullptr;
  if (w.heap_left > 0) --w.heap_left;
  // A zero-size request still gets one byte, so every block has its own address to key the map by.
  void* block = new uint8_t[size == 0 ? 1 : size];
  w.blocks[block] = size;
  c.result = 1;
  return block;
}

void heap_free(void* block) {
  Call& c = fake::record("heap_free");
  fake::World& w = fake::world();
  auto it = w.blocks.find(block);
  if (it == w.blocks.end()) {
    // A pointer the fake never handed out gives code 1; null gives code 1 too but is not counted
    // as a bad free.
    if (block != nullptr) ++w.bad_frees;
    c.code = 1;
    return;
  }
  c.arg = it->second;
  delete[] static_cast<uint8_t*>(block);
  w.blocks.erase(it);
}

void terminate(uint8_t status) {
  Call& c = fake::record("terminate");
  c.arg = status;
  // Recorded first, then thrown, so the call appears in the record and control never returns to
  // the caller.
  throw fake::Terminated{status};
}

// --- The process image ------------------------------------------------------------

uint16_t get_version() {
  Call& c = fake::record("get_version");
  c.result = fake::world().version;
  return fake::world().version;
}

uint16_t psp_segment() {
  Call& c = fake::record("psp_segment");
  c.result = fake::world().psp;
  return fake::world().psp;
}

uint16_t psp_word(uint16_t offset) {
  Call& c = fake::record("psp_word");
  c.arg = offset;
  auto it = fake::world().psp_words.find(offset);
  // An offset never set gives 0.
  uint16_t value = it == fake::world().psp_words.end() ? 0 : it->second;
  c.result = value;
  return value;
}

uint16_t tail_length() {
  Call& c = fake::record("tail_length");
  c.result = fake::world().tail_length;
  return fake::world().tail_length;
}

uint8_t tail_byte(uint16_t index) {
  Call& c = fake::record("tail_byte");
  c.arg = index;
  const std::string& area = fake::world().tail_area;
  // An index past the tail area gives 0.
  uint8_t value = index < area.size() ? static_cast<uint8_t>(area[index]) : 0;
  c.result = value;
  return value;
}

uint8_t env_byte(uint16_t segment, uint16_t offset) {
  Call& c = fake::record("env_byte");
  c.arg = offset;
  c.arg2 = segment;
  const std::string& env = fake::world().environment;
  uint8_t value = 0;
  // operator[] adds a zero entry for 0x2C if none exists. Only the current environment segment
  // delivers bytes; any other segment, or an offset past the block, gives 0.
  if (segment == fake::world().psp_words[0x2C] && offset < env.size()) value = static_cast<uint8_t>(env[offset]);
  c.result = value;
  return value;
}

uint16_t data_segment() {
  Call& c = fake::record("data_segment");
  c.result = fake::world().data_segment;
  return fake::world().data_segment;
}

uint16_t static_data_size() {
  Call& c = fake::record("static_data_size");
  c.result = fake::world().static_size;
  return fake::world().static_size;
}

void resize_block(uint16_t segment, uint16_t paragraphs) {
  Call& c = fake::record("resize_block");
  c.arg = segment;
  c.arg2 = paragraphs;
  // Only recorded for resizes(); nothing in the world changes.
  fake::world().resizes.push_back(fake::Resize{segment, paragraphs});
}

void set_up_data_segment(uint32_t size, uint16_t stack_length) {
  Call& c = fake::record("set_up_data_segment");
  c.arg = static_cast<int32_t>(size);
  c.arg2 = stack_length;
  fake::world().setups.push_back(fake::DataSegment{size, stack_length});
}

uint8_t* argument_area(uint16_t stack_length, uint16_t* room) {
  Call& c = fake::record("argument_area");
  c.arg = stack_length;
  // Allocated on first use at the current argument_room.
  uint8_t* base = fake::argument_base();
  *room = fake::world().argument_room;
  c.result = *room;
  // Returns the top of the area, base + room, which is the buffer's last byte because it holds
  // room + 1 bytes.
  return base + *room;
}

}  // namespace dosrt::platform
