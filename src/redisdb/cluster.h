#pragma once
// A Redis cluster client: the slot layout learnt from the seeds, one shared
// link per node, each command sent to the node that serves its key, MOVED and
// ASK redirections followed.

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "redisdb/link.h"

namespace redisdb {

// The cluster slot of a key: CRC16 of the key, or of its first non-empty {hash tag}, mod 16384.
uint16_t key_slot(std::string_view key);

// A node address taken from a "redis://host:port" text.
struct NodeAddr {
  std::string host;
  uint16_t port = 0;
  std::string text() const;
};

// Reads "redis://host:port" (an IPv6 host in brackets); fails on any other form.
core::Result<NodeAddr> parse_node_url(std::string_view url);

class Cluster {
 public:
  // Checks the seed URLs; nothing is contacted yet.
  static core::Result<std::shared_ptr<Cluster>> build(const std::vector<std::string>& seeds,
                                                      std::optional<std::string> username,
                                                      std::optional<std::string> password);

  // Contacts the seeds in order and loads the slot layout from the first that answers.
  core::Status connect();

  // Sends the command to the node serving its first key (any master when it has
  // none) and answers the final reply, redirections followed.
  core::Result<Value> exec(const Command& command);

  // Sends the command to one node as it is, with no routing.
  core::Result<Value> exec_on(const NodeAddr& node, const Command& command);

  // The masters of the current layout, in slot order.
  std::vector<NodeAddr> masters();

  // Ends every node's connection, failing what waits on them with `text`; no
  // connection is opened afterwards.
  void close(const std::string& text);

  // Ends every node's connection as close() does; later commands connect again.
  void cancel(const std::string& text);

 private:
  struct KeySpec {
    int first = 0;  // fixed position of the first key; 0 when it must be asked for
  };

  Cluster(std::vector<NodeAddr> seeds, std::optional<std::string> username,
          std::optional<std::string> password);
  core::Result<std::shared_ptr<Link>> link(const NodeAddr& node);
  void drop_link(const NodeAddr& node);
  core::Status load_slots(const NodeAddr& node);
  std::optional<std::string> first_key(const Command& command);
  NodeAddr route(const Command& command);

  std::vector<NodeAddr> seeds_;
  std::optional<std::string> username_;
  std::optional<std::string> password_;

  std::mutex mu_;  // guards everything below; never held across a request
  std::vector<NodeAddr> nodes_;
  std::array<uint16_t, 16384> slots_{};  // index into nodes_
  std::map<std::string, std::shared_ptr<Link>> links_;
  std::map<std::string, KeySpec> key_specs_;
  std::optional<std::string> closed_;
};

}  // namespace redisdb
