/*
 * Routes Redis commands to cluster nodes. connect() asks the seeds for the slot layout, and exec()
 * then finds the command's first key, maps it to a slot and from there to a node, and sends the
 * command over that node's link. A MOVED answer corrects the stored layout, while an ASK answer
 * redirects only the one command. Links are opened on first use and shared between callers.
 * Requests and link opening happen outside the mutex, so state read before one may have changed
 * after it.
 */
#include "redisdb/cluster.h"

#include <charconv>

#include "core/text.h"

namespace redisdb {
namespace {

// Marks a slot whose node is not known. It must be tested before a slot's value is used as an
// index into the node list.
constexpr uint16_t kNoNode = 0xFFFF;
// Bounds the redirections followed for one command, so two nodes pointing at each other cannot
// keep it going. The reply after the sixteenth is returned as it is, even if it is another
// redirection.
constexpr int kMaxRedirects = 16;

// Bitwise CRC-16 with polynomial 0x1021, start value 0 and the high bit first. "123456789" gives
// 0x31C3. A change here would send keys to the wrong nodes.
uint16_t crc16(std::string_view bytes) {
  uint16_t crc = 0;
  // Read as unsigned so that bytes above 0x7F are not sign-extended into the sum.
  for (unsigned char b : bytes) {
    crc ^= static_cast<uint16_t>(b) << 8;
    for (int i = 0; i < 8; ++i) {
      crc = (crc & 0x8000) ? static_cast<uint16_t>((crc << 1) ^ 0x1021)
                           : static_cast<uint16_t>(crc << 1);
    }
  }
  return crc;
}

// Accepts digits only, through to the end of the text: "7x" fails on the leftover, "70000" on the
// range, "" has no number, and 0 is refused.
std::optional<uint16_t> parse_port(std::string_view text) {
  unsigned value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value == 0 || value > 65535) {
    return std::nullopt;
  }
  return static_cast<uint16_t>(value);
}

// "host:port" as a redirection names it; an empty host means the node that answered.
std::optional<NodeAddr> parse_endpoint(std::string_view text, const NodeAddr& from) {
  // The last colon splits host and port, so an IPv6 host without brackets stays whole: "::1:7001"
  // gives "::1" and 7001.
  size_t colon = text.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  auto port = parse_port(text.substr(colon + 1));
  if (!port) return std::nullopt;
  std::string host(text.substr(0, colon));
  // Brackets come off here because NodeAddr::text() adds them again; keeping them would give one
  // node two different link keys.
  if (host.size() > 1 && host.front() == '[' && host.back() == ']')
    host = host.substr(1, host.size() - 2);
  return NodeAddr{host.empty() || host == "?" ? from.host : host, *port};
}

struct Redirect {
  bool ask = false;
  uint16_t slot = 0;
  NodeAddr to;
};

// A MOVED or ASK error reply ("MOVED 3999 127.0.0.1:6381").
std::optional<Redirect> parse_redirect(const Value& v, const NodeAddr& from) {
  // nullopt means "not a redirection" and also "not readable as one"; in both cases exec() hands
  // the reply to the caller unchanged.
  if (v.kind != Kind::error) return std::nullopt;
  std::string_view line = v.text;
  bool ask = line.starts_with("ASK ");
  if (!ask && !line.starts_with("MOVED ")) return std::nullopt;
  line.remove_prefix(ask ? 4 : 6);
  size_t space = line.find(' ');
  if (space == std::string_view::npos) return std::nullopt;
  unsigned slot = 0;
  auto [end, ec] = std::from_chars(line.data(), line.data() + space, slot);
  // The slot is later used as an array index, so a number of 16384 or more must not get through.
  if (ec != std::errc() || end != line.data() + space || slot >= 16384) return std::nullopt;
  auto to = parse_endpoint(line.substr(space + 1), from);
  if (!to) return std::nullopt;
  return Redirect{ask, static_cast<uint16_t>(slot), *to};
}

}  // namespace

uint16_t key_slot(std::string_view key) {
  // "{user1000}.following" hashes only "user1000". With no closing brace, or with nothing between
  // the first pair, the whole key is hashed and later braces are not tried.
  size_t open = key.find('{');
  if (open != std::string_view::npos) {
    size_t close = key.find('}', open + 1);
    if (close != std::string_view::npos && close > open + 1)
      key = key.substr(open + 1, close - open - 1);
  }
  return crc16(key) % 16384;
}

std::string NodeAddr::text() const {
  // This text is also the key of the link map and the way two addresses are compared, so a host
  // must be written in one form throughout.
  return host.find(':') == std::string::npos ? host + ":" + std::to_string(port)
                                             : "[" + host + "]:" + std::to_string(port);
}

core::Result<NodeAddr> parse_node_url(std::string_view url) {
  // Built up front so that each way to fail names the whole URL.
  auto bad = core::errf("Redis URL did not parse: {}", url);
  if (!url.starts_with("redis://")) return bad;
  std::string_view rest = url.substr(8);
  std::string_view host;
  std::string_view port;
  if (rest.starts_with("[")) {
    size_t close = rest.find(']');
    // When "]" ends the text, substr gives an empty view instead of throwing, and the comparison
    // with ":" fails.
    if (close == std::string_view::npos || rest.substr(close + 1, 1) != ":") return bad;
    host = rest.substr(1, close - 1);
    port = rest.substr(close + 2);
  } else {
    size_t colon = rest.find(':');
    // A second colon would leave open where the host ends, so an IPv6 address without brackets is
    // refused.
    if (colon == std::string_view::npos || rest.find(':', colon + 1) != std::string_view::npos)
      return bad;
    host = rest.substr(0, colon);
    port = rest.substr(colon + 1);
  }
  auto number = parse_port(port);
  if (host.empty() || !number || host.find_first_of("/@?# ") != std::string_view::npos) return bad;
  return NodeAddr{std::string(host), *number};
}

core::Result<std::shared_ptr<Cluster>> Cluster::build(const std::vector<std::string>& seeds,
                                                      std::optional<std::string> username,
                                                      std::optional<std::string> password) {
  std::vector<NodeAddr> nodes;
  for (const auto& url : seeds) {
    // One URL that does not parse fails the whole build.
    OD_ASSIGN(auto node, parse_node_url(url));
    nodes.push_back(std::move(node));
  }
  // The constructor is private, which std::make_shared could not call.
  return std::shared_ptr<Cluster>(
      new Cluster(std::move(nodes), std::move(username), std::move(password)));
}

Cluster::Cluster(std::vector<NodeAddr> seeds, std::optional<std::string> username,
                 std::optional<std::string> password)
    : seeds_(std::move(seeds)), username_(std::move(username)), password_(std::move(password)) {
  // The member starts as zeros, and 0 would read as the first entry of a node list that is still
  // empty.
  slots_.fill(kNoNode);
}

core::Status Cluster::connect() {
  // Returned when there are no seeds; otherwise the error of the last seed tried replaces it.
  std::string last = "no seed node";
  for (const auto& seed : seeds_) {
    auto loaded = load_slots(seed);
    if (loaded) return {};
    last = loaded.error();
  }
  return core::err(last);
}

core::Result<std::shared_ptr<Link>> Cluster::link(const NodeAddr& node) {
  std::string key = node.text();
  {
    std::lock_guard lock(mu_);
    if (closed_) return core::err(*closed_);
    if (auto it = links_.find(key); it != links_.end()) return it->second;
  }
  // Opened without the lock, since this waits on the network. Two threads may both get here for
  // the same node.
  OD_ASSIGN(auto fresh, Link::open(node.host, node.port, username_, password_, 0));
  std::unique_lock lock(mu_);
  // close() may have run while the link was being opened, so closed_ is consulted again under the
  // lock.
  OD_ASSIGN(auto kept, unless_closed(lock, closed_, std::move(fresh)));
  // If another thread stored a link for this node first, that one is kept and returned, so callers
  // share one link per node.
  return links_.try_emplace(key, std::move(kept)).first->second;
}

void Cluster::close(const std::string& text) {
  std::map<std::string, std::shared_ptr<Link>> links;
  {
    std::lock_guard lock(mu_);
    // The first text stays; a later close() does not replace it.
    if (!closed_) closed_ = text;
    links.swap(links_);
  }
  // Failing the links must wait until the lock is released: a command that ends with an error goes
  // on to drop_link(), which takes the same mutex.
  for (auto& [key, l] : links) l->fail(text);
}

void Cluster::cancel(const std::string& text) {
  std::map<std::string, std::shared_ptr<Link>> links;
  {
    std::lock_guard lock(mu_);
    // closed_ and the layout stay as they are, so the next command opens a new link and is routed
    // as before.
    links.swap(links_);
  }
  for (auto& [key, l] : links) l->fail(text);
}

void Cluster::drop_link(const NodeAddr& node) {
  std::lock_guard lock(mu_);
  links_.erase(node.text());
}

core::Status Cluster::load_slots(const NodeAddr& node) {
  OD_ASSIGN(Value reply, exec_on(node, {"CLUSTER", "SLOTS"}));
  // A refusal by Redis arrives as a successful exec with an error value and has to be turned into
  // a failure here.
  if (reply.kind == Kind::error) return core::err(error_text(reply.text));
  std::vector<NodeAddr> nodes;
  // The new layout is built aside, so a load that fails leaves the current one in use.
  std::array<uint16_t, 16384> slots;
  slots.fill(kNoNode);
  for (const auto& range : reply.items) {
    // An entry holds the first slot, the last slot, the master and then any replicas. Entries too
    // short to name a master's host and port are skipped.
    if (range.items.size() < 3 || range.items[2].items.size() < 2) continue;
    const auto& master = range.items[2].items;
    auto host = rv_str(master[0]).value_or("");
    // A node that does not know its own host reports it as empty or "?"; the address it was
    // reached by is used instead.
    NodeAddr addr{host.empty() || host == "?" ? node.host : host,
                  static_cast<uint16_t>(master[1].integer)};
    // A master can own several ranges; looking it up first gives it a single index.
    size_t index = 0;
    while (index < nodes.size() && nodes[index].text() != addr.text()) ++index;
    if (index == nodes.size()) nodes.push_back(addr);
    int64_t first = range.items[0].integer, last = range.items[1].integer;
    // Both ends are clamped to the array. A range of 0 to 5460 fills 5461 entries.
    for (int64_t s = std::max<int64_t>(first, 0); s <= last && s < 16384; ++s) {
      slots[s] = static_cast<uint16_t>(index);
    }
  }
  if (nodes.empty()) return core::err("the cluster serves no slots");
  // Both are replaced under one lock, since an index in slots_ has a meaning only together with
  // its own nodes_.
  std::lock_guard lock(mu_);
  nodes_ = std::move(nodes);
  slots_ = slots;
  return {};
}

core::Result<Value> Cluster::exec_on(const NodeAddr& node, const Command& command) {
  OD_ASSIGN(auto l, link(node));
  auto reply = l->exec(command);
  // Only a failed exchange drops the link, so the next command opens a new one. An error reply
  // from Redis leaves it in place. The command is not sent again here.
  if (!reply) drop_link(node);
  return reply;
}

std::vector<NodeAddr> Cluster::masters() {
  std::lock_guard lock(mu_);
  std::vector<NodeAddr> out;
  std::vector<bool> seen(nodes_.size());
  for (uint16_t index : slots_) {
    // Going through the slots leaves out nodes that a MOVED answer has stripped of their last
    // slot, though they are still in nodes_.
    if (index == kNoNode || seen[index]) continue;
    seen[index] = true;
    out.push_back(nodes_[index]);
  }
  return out;
}

// Finds the key that decides the routing. The position is asked for once per command name and
// cached. The command must not be empty. nullopt covers both "has no key" and "could not be found
// out".
std::optional<std::string> Cluster::first_key(const Command& command) {
  std::string name = core::ascii_lower(command[0]);
  // An empty command makes route() skip first_key(), which ends the recursion between the two.
  NodeAddr any = route({});
  std::optional<KeySpec> spec;
  {
    std::lock_guard lock(mu_);
    if (auto it = key_specs_.find(name); it != key_specs_.end()) spec = it->second;
  }
  if (!spec) {
    auto info = exec_on(any, {"COMMAND", "INFO", command[0]});
    // Nothing is cached after a failed request, so the next use of the command asks again.
    if (!info) return std::nullopt;
    spec = KeySpec{};
    // A command entry lists name, arity, flags and first key position. For a command the server
    // does not know the entry is shorter, and first stays 0.
    if (!info->items.empty() && info->items[0].items.size() >= 4) {
      const auto& entry = info->items[0].items;
      bool movable = false;
      for (const auto& flag : entry[2].items) movable |= flag.text == "movablekeys";
      // With movable keys the listed position cannot be relied on, so 0 sends such commands to
      // COMMAND GETKEYS.
      if (!movable) spec->first = static_cast<int>(entry[3].integer);
    }
    std::lock_guard lock(mu_);
    key_specs_[name] = *spec;
  }
  if (spec->first > 0) {
    // For GET the position is 1, so ["GET", "k"] gives "k". A command too short for its key counts
    // as keyless, and the node that gets it reports the mistake.
    if (command.size() > static_cast<size_t>(spec->first)) return command[spec->first];
    return std::nullopt;
  }
  // This runs again for each call with position 0, because the answer depends on the arguments.
  // Keyless commands such as PING get here too, receive an error and yield nullopt.
  Command ask = {"COMMAND", "GETKEYS"};
  ask.insert(ask.end(), command.begin(), command.end());
  auto keys = exec_on(any, ask);
  if (!keys || keys->kind != Kind::array || keys->items.empty()) return std::nullopt;
  return keys->items[0].text;
}

NodeAddr Cluster::route(const Command& command) {
  // Must come before the lock: first_key() takes the same non-recursive mutex and waits on
  // requests.
  std::optional<std::string> key = command.empty() ? std::nullopt : first_key(command);
  std::lock_guard lock(mu_);
  if (key && slots_[key_slot(*key)] != kNoNode) return nodes_[slots_[key_slot(*key)]];
  for (uint16_t index : slots_) {
    if (index != kNoNode) return nodes_[index];
  }
  // Reached while no layout is loaded; it needs at least one seed.
  return seeds_.front();
}

core::Result<Value> Cluster::exec(const Command& command) {
  NodeAddr target = route(command);
  bool asking = false;
  for (int hop = 0;; ++hop) {
    Value reply;
    if (asking) {
      OD_ASSIGN(auto l, link(target));
      // ASKING covers only the next command on its connection. Sending both in one batch keeps
      // another thread's command on the shared link from coming between them.
      auto replies = l->exec(std::vector<Command>{{"ASKING"}, command});
      if (!replies) {
        drop_link(target);
        return std::move(replies).take_error();
      }
      // The first reply belongs to ASKING, the last to the command.
      reply = std::move(replies->back());
    } else {
      OD_ASSIGN(reply, exec_on(target, command));
    }
    auto redirect = hop < kMaxRedirects ? parse_redirect(reply, target) : std::nullopt;
    if (!redirect) return reply;
    target = redirect->to;
    asking = redirect->ask;
    // ASK means the slot still belongs to the old node, so only MOVED changes the layout, and only
    // for the slot it names.
    if (!asking) {
      std::lock_guard lock(mu_);
      size_t index = 0;
      while (index < nodes_.size() && nodes_[index].text() != target.text()) ++index;
      // Appending keeps the indexes already stored in slots_ valid.
      if (index == nodes_.size()) nodes_.push_back(target);
      slots_[redirect->slot] = static_cast<uint16_t>(index);
    }
  }
}

}  // namespace redisdb
