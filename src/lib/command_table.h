// The full command table of the program, as the page relies on it.
#pragma once

#include <vector>

namespace lib::table {

// One argument of a command as the page sends it. The rows fill it by position, so the field order
// is part of the table's format. For example, {"maxMb", "u32", true, "", false} reads as an
// optional u32 under the key maxMb, with no record and no list, while {"columns", "record", false,
// "ColumnDef", true} is a required list of ColumnDef records. Swapping the two booleans would
// still compile, and would turn a required list into an optional single record.
struct ArgRow {
  // The argument's name, spelled in camel case where it has several words, as in sessionId. The
  // key says nothing about the shape: "args" is one SendArgs record in upload_send but a list of
  // texts in redis_command, so look at the type as well.
  const char* key;
  // The type's name as text, which the test compares by content with what lib::arg_type_name gives
  // for the registered argument. A spelling that function does not produce therefore fails the
  // test. Widths are part of the name: a port is "u16", terminal columns and rows are "u32", and
  // ids such as deviceId are "integer".
  const char* type;
  // True when the argument is marked as optional. Optional arguments need not come last: in
  // db_connect the optional dbType stands second, before the required host, and in
  // sync_set_mirror_root the optional root comes before the required moveExisting. Don't move them
  // to the end, since the position is compared too.
  bool optional;
  // The record's type name when type is "record", and an empty string for the other types. It is
  // never null in the table. A new record argument needs both parts, as in {"job", "record",
  // false, "AgentJob", false}; the word "record" alone would not tell which fields are expected.
  const char* record;
  // True for a list of records, as with RootCfg in sync_set_roots, and false for a single one, as
  // with ClipItem in clip_copy. Lists of plain values do not use it: "text_list" and
  // "integer_list" already say so in the type, and their rows keep false here.
  bool list;
};

// One command with its calling contract: where it runs, how its body arrives, what the page passes
// and what the program adds. Rows are filled by position, and the two booleans stand side by side,
// so {"upload_chunk", false, true, ...} means off the main thread with a raw body. Exchanging them
// compiles without a word and changes both meanings; the comparison with the registered command is
// what catches it.
struct CommandRow {
  // The key that ties a row to its registered command, so it must match exactly and be unique. If
  // a name stood twice, the test's map would keep only the later row, while the size check would
  // count both. It must not be null, because the tests build a std::string from it.
  const char* name;
  // True when the command is registered to run on the main thread, and false for anything else.
  // Related commands can differ: ssh_write and ssh_resize are true while ssh_connect is false, and
  // sync_pause is true while sync_start is false. Set it for each command on its own, not by its
  // prefix.
  bool main_thread;
  // True when the command takes its request body raw instead of as named arguments. Only
  // upload_chunk does so, and its argument list is empty for that reason; a row with this flag has
  // no keys for the table to describe.
  bool raw_body;
  // The arguments from the page, in the order of registration. The test compares them by index, so
  // two swapped entries fail even if both keys are present. An empty list means the page passes no
  // named arguments, as for app_quit.
  std::vector<ArgRow> args;
  // What the program itself supplies to the command, as opposed to args, which come from the page.
  // Order counts here as well, because the test compares the whole list: where "application"
  // appears it comes first, followed by the states, as in {"application", "SyncState",
  // "ClipState"}. A command that needs nothing has an empty list, as net_dns does, and
  // app_sessions has the longest with five entries.
  std::vector<const char*> injected;
};

// Returns the same table to every caller. Being inline, the function can be defined in this header
// and included by several source files, and they still share one table. The order of the rows
// carries no meaning for the tests, which look commands up by name; only the order inside args and
// injected does.
inline const std::vector<CommandRow>& expected_commands() {
  // Built on the first call and kept until the program ends; the language makes that first
  // initialization safe across threads. To add a command, add its row here, register the command
  // with the same contract, and raise the size expected in the test. A row without a registered
  // command fails one test, and a registered command without a row fails the other.
  static const std::vector<CommandRow> rows = {
      {"app_show", true, false, {}, {"application"}},
      {"app_quit", true, false, {}, {"application"}},
      {"app_platform", true, false, {}, {}},
      {"app_hostname", true, false, {}, {}},
      {"app_sessions", false, false, {}, {"application", "SshState", "SftpState", "DbState", "RedisState"}},
      {"clip_received", false, false, {{"item", "record", false, "ClipItem", false}}, {"SyncState", "ClipState"}},
      {"clip_copy", false, false, {{"item", "record", false, "ClipItem", false}}, {"SyncState", "ClipState"}},
      {"clip_send_now", false, false, {}, {"application", "SyncState", "ClipState"}},
      {"clip_start", true, false, {}, {"application", "SyncState", "ClipState"}},
      {"clip_set_settings", true, false, {{"autoSend", "boolean", false, "", false}, {"autoReceiveFrom", "integer_list", false, "", false}, {"maxMb", "u32", true, "", false}, {"sendText", "boolean", true, "", false}, {"sendImage", "boolean", true, "", false}, {"sendFile", "boolean", true, "", false}}, {"application", "SyncState", "ClipState"}},
      {"clip_settings", true, false, {}, {"application", "SyncState"}},
      {"agent_device_put", false, false, {{"deviceId", "integer", false, "", false}, {"body", "any", false, "", false}}, {"SyncState"}},
      {"agent_device_get", false, false, {{"connections", "any", false, "", false}}, {"SyncState"}},
      {"agent_run_job", true, false, {{"job", "record", false, "AgentJob", false}}, {"application"}},
      {"agent_identity", true, false, {}, {"application", "SyncState"}},
      {"clip_write_text", false, false, {{"text", "text", false, "", false}, {"secret", "boolean", true, "", false}}, {"ClipState"}},
      {"sync_rekey", false, false, {{"token", "text", false, "", false}, {"api", "text", false, "", false}, {"deviceId", "integer", false, "", false}}, {"application", "SyncState"}},
      {"sync_resume", false, false, {{"token", "text", false, "", false}, {"api", "text", false, "", false}}, {"application", "SyncState"}},
      {"sync_fingerprint", true, false, {}, {}},
      {"sync_set_share_mirrors", false, false, {{"mirrors", "record", false, "ShareMirrorCfg", true}}, {"SyncState"}},
      {"sync_unlink", true, false, {}, {"application", "SyncState"}},
      {"sync_local_path", true, false, {{"deviceId", "integer", false, "", false}, {"path", "text", false, "", false}}, {"SyncState"}},
      {"sync_download", false, false, {{"deviceId", "integer", false, "", false}, {"path", "text", false, "", false}, {"versionId", "integer", false, "", false}, {"hash", "text", false, "", false}}, {"application", "SyncState"}},
      {"sync_open_device_folder", true, false, {{"deviceId", "integer", false, "", false}}, {"application", "SyncState"}},
      {"sync_default_mirror_root", true, false, {}, {}},
      {"sync_apply_mirrors", true, false, {{"mirrors", "record", false, "MirrorCfg", true}}, {"application", "SyncState"}},
      {"sync_set_mirror_root", false, false, {{"root", "text", true, "", false}, {"moveExisting", "boolean", false, "", false}}, {"application", "SyncState"}},
      {"sync_set_mirrors", false, false, {{"mirrors", "record", false, "MirrorCfg", true}, {"mirrorRoot", "text", true, "", false}}, {"SyncState"}},
      {"sync_set_roots", false, false, {{"roots", "record", false, "RootCfg", true}}, {"SyncState"}},
      {"sync_register", false, false, {{"token", "text", false, "", false}, {"api", "text", false, "", false}, {"name", "text", false, "", false}, {"platform", "text", false, "", false}, {"replaceDeviceId", "integer", true, "", false}, {"roots", "record", false, "RootCfg", true}, {"mirrorRoot", "text", true, "", false}}, {"application", "SyncState"}},
      {"sync_conflict_done", true, false, {{"nodeId", "integer", false, "", false}}, {"SyncState"}},
      {"sync_conflicts", true, false, {}, {"SyncState"}},
      {"sync_rescan", true, false, {}, {"SyncState"}},
      {"sync_stopped_roots", false, false, {}, {"application", "SyncState"}},
      {"sync_confirm_root", false, false, {{"localPath", "text", false, "", false}}, {"application", "SyncState"}},
      {"sync_pull_now", true, false, {}, {"SyncState"}},
      {"sync_pause", true, false, {{"paused", "boolean", false, "", false}}, {"application", "SyncState"}},
      {"sync_status", true, false, {}, {"SyncState"}},
      {"sync_stop", true, false, {}, {"SyncState"}},
      {"sync_start", false, false, {{"token", "text", false, "", false}, {"api", "text", false, "", false}}, {"application", "SyncState"}},
      {"sync_config", true, false, {}, {"application", "SyncState"}},
      {"voice_set_devices", false, false, {{"input", "text", true, "", false}, {"output", "text", true, "", false}}, {"VoiceState"}},
      {"voice_devices", true, false, {}, {}},
      {"voice_mute_player", false, false, {{"userId", "text", false, "", false}, {"mute", "boolean", false, "", false}}, {"VoiceState"}},
      {"voice_set_volume", true, false, {{"userId", "text", false, "", false}, {"volume", "number", false, "", false}}, {"VoiceState"}},
      {"voice_set_deafened", true, false, {{"deafened", "boolean", false, "", false}}, {"VoiceState"}},
      {"voice_set_muted", true, false, {{"muted", "boolean", false, "", false}}, {"VoiceState"}},
      {"voice_disconnect", false, false, {}, {"application", "VoiceState"}},
      {"voice_leave", false, false, {}, {"application", "VoiceState"}},
      {"voice_join", false, false, {{"roomId", "text", false, "", false}, {"password", "text", true, "", false}, {"maxUsers", "u16", true, "", false}}, {"application", "VoiceState"}},
      {"voice_connect", false, false, {{"host", "text", false, "", false}, {"port", "u16", false, "", false}, {"apiKey", "text", false, "", false}, {"apiSecret", "text", false, "", false}, {"userId", "text", false, "", false}, {"displayName", "text", false, "", false}}, {"application", "VoiceState"}},
      {"dbg_log", true, false, {{"msg", "text", false, "", false}}, {}},
      {"android_move_to_back", true, false, {}, {"application"}},
      {"android_manufacturer", true, false, {}, {"application"}},
      {"android_open_app_settings", true, false, {}, {"application"}},
      {"android_notif_request", true, false, {}, {"application"}},
      {"android_notif_granted", true, false, {}, {"application"}},
      {"android_battery_status", true, false, {}, {"application"}},
      {"android_battery_exempt", true, false, {}, {"application"}},
      {"android_bg_service", true, false, {{"enable", "boolean", false, "", false}}, {"application"}},
      {"android_storage_request", true, false, {}, {"application"}},
      {"android_storage_granted", true, false, {}, {"application"}},
      {"upload_cancel", false, false, {{"id", "text", false, "", false}}, {"UploadState"}},
      {"upload_send", false, false, {{"args", "record", false, "SendArgs", false}}, {"application", "UploadState"}},
      {"upload_chunk", false, true, {}, {"UploadState"}},
      {"upload_open", false, false, {{"id", "text", false, "", false}}, {"application", "UploadState"}},
      {"upload_open_chosen", false, false, {{"id", "text", false, "", false}, {"name", "text", false, "", false}, {"size", "integer", false, "", false}, {"modified", "integer", false, "", false}}, {"UploadState"}},
      {"upload_take_dropped", false, false, {}, {"UploadState"}},
      {"app_restart", true, false, {}, {"application"}},
      {"sysdeps_install", false, false, {}, {}},
      {"sysdeps_check", true, false, {}, {}},
      {"archive_create", false, false, {{"format", "text", false, "", false}, {"output", "text", false, "", false}, {"items", "text_list", false, "", false}}, {}},
      {"archive_extract", false, false, {{"path", "text", false, "", false}, {"dest", "text", false, "", false}}, {}},
      {"archive_list", false, false, {{"path", "text", false, "", false}}, {}},
      {"net_ip_info", false, false, {{"query", "text", false, "", false}}, {}},
      {"net_tcp_ping", false, false, {{"host", "text", false, "", false}, {"port", "u16", false, "", false}, {"count", "u32", false, "", false}}, {}},
      {"net_dns", false, false, {{"name", "text", false, "", false}}, {}},
      {"net_http", false, false, {{"url", "text", false, "", false}, {"method", "text", false, "", false}}, {}},
      {"redis_close", false, false, {{"sessionId", "text", false, "", false}}, {"RedisState"}},
      {"redis_cancel", false, false, {{"sessionId", "text", false, "", false}}, {"RedisState"}},
      {"redis_command", false, false, {{"sessionId", "text", false, "", false}, {"args", "text_list", false, "", false}}, {"RedisState"}},
      {"redis_types", false, false, {{"sessionId", "text", false, "", false}, {"keys", "text_list", false, "", false}}, {"RedisState"}},
      {"redis_expire", false, false, {{"sessionId", "text", false, "", false}, {"key", "text", false, "", false}, {"ttl", "integer", false, "", false}}, {"RedisState"}},
      {"redis_del", false, false, {{"sessionId", "text", false, "", false}, {"key", "text", false, "", false}}, {"RedisState"}},
      {"redis_set", false, false, {{"sessionId", "text", false, "", false}, {"key", "text", false, "", false}, {"value", "text", false, "", false}, {"ttl", "integer", true, "", false}}, {"RedisState"}},
      {"redis_get", false, false, {{"sessionId", "text", false, "", false}, {"key", "text", false, "", false}}, {"RedisState"}},
      {"redis_keys", false, false, {{"sessionId", "text", false, "", false}, {"pattern", "text", false, "", false}}, {"RedisState"}},
      {"redis_connect", false, false, {{"sessionId", "text", false, "", false}, {"host", "text", false, "", false}, {"port", "u16", false, "", false}, {"username", "text", true, "", false}, {"password", "text", true, "", false}, {"db", "integer", true, "", false}, {"cluster", "boolean", true, "", false}, {"nodes", "text_list", true, "", false}}, {"RedisState"}},
      {"db_run_script", false, false, {{"sessionId", "text", false, "", false}, {"sql", "text", false, "", false}}, {"DbState"}},
      {"db_drop_schema", false, false, {{"sessionId", "text", false, "", false}, {"name", "text", false, "", false}, {"cascade", "boolean", false, "", false}}, {"DbState"}},
      {"db_drop_table", false, false, {{"sessionId", "text", false, "", false}, {"schema", "text", false, "", false}, {"table", "text", false, "", false}}, {"DbState"}},
      {"db_create_table", false, false, {{"sessionId", "text", false, "", false}, {"schema", "text", false, "", false}, {"table", "text", false, "", false}, {"columns", "record", false, "ColumnDef", true}}, {"DbState"}},
      {"db_create_schema", false, false, {{"sessionId", "text", false, "", false}, {"name", "text", false, "", false}}, {"DbState"}},
      {"db_create_database", false, false, {{"sessionId", "text", false, "", false}, {"name", "text", false, "", false}}, {"DbState"}},
      {"db_schemas", false, false, {{"sessionId", "text", false, "", false}}, {"DbState"}},
      {"db_close", false, false, {{"sessionId", "text", false, "", false}}, {"DbState"}},
      {"db_delete", false, false, {{"sessionId", "text", false, "", false}, {"schema", "text", false, "", false}, {"table", "text", false, "", false}, {"pk", "column_map", false, "", false}}, {"DbState"}},
      {"db_update", false, false, {{"sessionId", "text", false, "", false}, {"schema", "text", false, "", false}, {"table", "text", false, "", false}, {"pk", "column_map", false, "", false}, {"values", "column_map", false, "", false}}, {"DbState"}},
      {"db_insert", false, false, {{"sessionId", "text", false, "", false}, {"schema", "text", false, "", false}, {"table", "text", false, "", false}, {"values", "column_map", false, "", false}}, {"DbState"}},
      {"db_table_rows", false, false, {{"sessionId", "text", false, "", false}, {"schema", "text", false, "", false}, {"table", "text", false, "", false}, {"limit", "integer", false, "", false}, {"offset", "integer", false, "", false}}, {"DbState"}},
      {"db_query", false, false, {{"sessionId", "text", false, "", false}, {"sql", "text", false, "", false}}, {"DbState"}},
      {"db_columns", false, false, {{"sessionId", "text", false, "", false}, {"schema", "text", false, "", false}, {"table", "text", false, "", false}}, {"DbState"}},
      {"db_tables", false, false, {{"sessionId", "text", false, "", false}}, {"DbState"}},
      {"db_connect", false, false, {{"sessionId", "text", false, "", false}, {"dbType", "text", true, "", false}, {"host", "text", false, "", false}, {"port", "u16", false, "", false}, {"database", "text", false, "", false}, {"username", "text", false, "", false}, {"password", "text", true, "", false}}, {"DbState"}},
      {"sftp_close", false, false, {{"sessionId", "text", false, "", false}}, {"SftpState"}},
      {"sftp_rename", false, false, {{"sessionId", "text", false, "", false}, {"from", "text", false, "", false}, {"to", "text", false, "", false}}, {"SftpState"}},
      {"sftp_remove", false, false, {{"sessionId", "text", false, "", false}, {"path", "text", false, "", false}, {"isDir", "boolean", false, "", false}}, {"SftpState"}},
      {"sftp_mkdir", false, false, {{"sessionId", "text", false, "", false}, {"path", "text", false, "", false}}, {"SftpState"}},
      {"sftp_upload", false, false, {{"sessionId", "text", false, "", false}, {"localPath", "text", false, "", false}, {"remotePath", "text", false, "", false}}, {"application", "SftpState"}},
      {"sftp_download", false, false, {{"sessionId", "text", false, "", false}, {"remotePath", "text", false, "", false}, {"localPath", "text", false, "", false}}, {"application", "SftpState"}},
      {"sftp_list", false, false, {{"sessionId", "text", false, "", false}, {"path", "text", false, "", false}}, {"SftpState"}},
      {"sftp_realpath", false, false, {{"sessionId", "text", false, "", false}, {"path", "text", false, "", false}}, {"SftpState"}},
      {"sftp_connect", false, false, {{"sessionId", "text", false, "", false}, {"host", "text", false, "", false}, {"port", "u16", false, "", false}, {"username", "text", false, "", false}, {"password", "text", true, "", false}, {"privateKey", "text", true, "", false}}, {"application", "SftpState"}},
      {"ssh_read_key_file", false, false, {{"path", "text", false, "", false}}, {}},
      {"ssh_close", true, false, {{"sessionId", "text", false, "", false}}, {"SshState"}},
      {"ssh_resize", true, false, {{"sessionId", "text", false, "", false}, {"cols", "u32", false, "", false}, {"rows", "u32", false, "", false}}, {"SshState"}},
      {"ssh_ack", true, false, {{"sessionId", "text", false, "", false}, {"bytes", "u32", false, "", false}}, {"SshState"}},
      {"ssh_write", true, false, {{"sessionId", "text", false, "", false}, {"data", "text", false, "", false}}, {"SshState"}},
      {"ssh_connect", false, false, {{"sessionId", "text", false, "", false}, {"host", "text", false, "", false}, {"port", "u16", false, "", false}, {"username", "text", false, "", false}, {"password", "text", true, "", false}, {"privateKey", "text", true, "", false}, {"cols", "u32", false, "", false}, {"rows", "u32", false, "", false}}, {"application", "SshState"}},
  };
  // A reference to the static table, so no rows are copied and pointers to them stay valid after
  // the call. The test depends on this when it stores the address of each row in a map. Returning
  // by value would leave those pointers dangling once the loop over the temporary ended.
  return rows;
}

}  // namespace lib::table
