/*
 * Steps through byte strings as UTF-8 to repair, measure and trim them, and turns errno values
 * into Turkish texts and typed errors. utf8_sequence alone decides what is well-formed: the lossy
 * copy, the prefix length and both trims advance by its answer, and next_code_point runs only on a
 * sequence it has accepted. The trims return views into the caller's bytes, so those bytes must
 * outlive the result. The error helpers all end in the two-argument os_err, which picks the kind
 * from the errno value.
 */
#include "core/text.h"

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

namespace core {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Length of the well-formed sequence at s[i], or 0 with `bad` set to the length
// of the maximal ill-formed prefix to replace.
size_t utf8_sequence(std::string_view s, size_t i, size_t& bad) {
  // Where char is signed, bytes from 0x80 up would be negative and fail the range checks below.
  auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = b(i);
  bad = 1;
  if (c < 0x80) return 1;
  size_t need;
  // These bounds apply to the second byte only; later bytes may span 0x80 to 0xBF. The narrowed
  // cases shut out overlong forms (after E0 and F0), surrogates (after ED) and values above
  // U+10FFFF (after F4).
  unsigned char lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    need = 1;
  } else if (c >= 0xE0 && c <= 0xEF) {
    need = 2;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    need = 3;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    // Lone continuation bytes, C0, C1 and F5 upwards start no sequence; bad stays 1.
    return 0;
  }
  for (size_t k = 1; k <= need; ++k) {
    if (i + k >= s.size()) {
      // The input ended after k good bytes, which go as one unit: a final E2 82 gives bad = 2.
      bad = k;
      return 0;
    }
    unsigned char x = b(i + k);
    unsigned char l = k == 1 ? lo : 0x80, h = k == 1 ? hi : 0xBF;
    if (x < l || x > h) {
      // The offending byte is not counted, so the caller examines it afresh: in E2 82 'z' the 'z'
      // survives.
      bad = k;
      return 0;
    }
  }
  return need + 1;
}

// Decodes the code point at s[i] of a well-formed string and advances i.
char32_t next_code_point(std::string_view s, size_t& i) {
  auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = b(i);
  if (c < 0x80) return s[i++];
  int n = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : 1;
  // The mask keeps the lead byte's payload: 0x1F, 0x0F or 0x07 for n = 1, 2 or 3. E2 80 A8 goes
  // 0x2, 0x80, 0x2028.
  char32_t cp = c & (0x3F >> n);
  for (int k = 1; k <= n; ++k) cp = (cp << 6) | (b(i + k) & 0x3F);
  i += n + 1;
  return cp;
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

}  // namespace

std::string lossy_utf8(std::string_view s) {
  std::string out;
  // Only a first guess: one bad byte grows into the three bytes of U+FFFD.
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    size_t bad;
    size_t n = utf8_sequence(s, i, bad);
    if (n) {
      out.append(s.substr(i, n));
      i += n;
    } else {
      out.append(kReplacement);
      // bad is at least 1, so the loop moves on after every failure.
      i += bad;
    }
  }
  return out;
}

size_t utf8_valid_prefix(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    size_t bad, n = utf8_sequence(s, i, bad);
    if (!n) break;
    i += n;
  }
  return i;
}

bool is_utf8(std::string_view s) { return utf8_valid_prefix(s) == s.size(); }

std::string_view trim_start(std::string_view t) {
  size_t i = 0;
  while (i < t.size()) {
    size_t j = i, bad;
    // The check must come first, as decoding needs a well-formed sequence. Decoding advances j, so
    // i still marks the first character to keep; an ill-formed byte also stops the trim.
    if (!utf8_sequence(t, i, bad) || !is_white_space(next_code_point(t, j))) break;
    i = j;
  }
  return t.substr(i);
}

std::string_view trim_end(std::string_view t) {
  // Scans forward, with end just past the last content seen: "a b " moves it to 1, then 3. Input
  // of white space alone leaves it 0.
  size_t end = 0, i = 0;
  while (i < t.size()) {
    size_t bad, n = utf8_sequence(t, i, bad);
    if (!n) {
      // Ill-formed bytes count as content and are kept.
      i += bad;
      end = i;
      continue;
    }
    size_t j = i;
    if (!is_white_space(next_code_point(t, j))) end = j;
    i = j;
  }
  return t.substr(0, end);
}

std::string_view trim(std::string_view t) { return trim_end(trim_start(t)); }

std::string os_error_description(int errnum) {
  struct Entry {
    int errnum;
    std::string_view text;
  };
  static constexpr Entry kTurkish[] = {
      {EPERM, "İşleme izin verilmiyor"},
      {ENOENT, "Dosya ya da klasör yok"},
      {EINTR, "İşlem yarıda kesildi"},
      {EIO, "Giriş/çıkış hatası"},
      {ENXIO, "Böyle bir cihaz ya da adres yok"},
      {E2BIG, "Argüman listesi çok uzun"},
      {ENOEXEC, "Çalıştırılabilir dosya biçimi hatalı"},
      {EBADF, "Geçersiz dosya tanıtıcısı"},
      {EAGAIN, "Kaynak geçici olarak kullanılamıyor"},
      {ENOMEM, "Bellek yetersiz"},
      {EACCES, "İzin yok"},
      {EBUSY, "Cihaz ya da kaynak meşgul"},
      {EEXIST, "Dosya zaten var"},
      {EXDEV, "Dosya sistemleri arasında taşınamaz"},
      {ENODEV, "Böyle bir cihaz yok"},
      {ENOTDIR, "Bir klasör değil"},
      {EISDIR, "Bir klasör"},
      {EINVAL, "Geçersiz argüman"},
      {EMFILE, "Çok fazla açık dosya"},
      {ETXTBSY, "Dosya şu an kullanımda"},
      {EFBIG, "Dosya çok büyük"},
      {ENOSPC, "Diskte yer kalmadı"},
      {EROFS, "Salt okunur dosya sistemi"},
      {EPIPE, "Bağlantı koptu"},
      {ENAMETOOLONG, "Dosya adı çok uzun"},
      {ENOTEMPTY, "Klasör boş değil"},
      {ELOOP, "Çok fazla sembolik bağlantı düzeyi"},
      {ENOTSUP, "Desteklenmiyor"},
      {EADDRINUSE, "Adres zaten kullanımda"},
      {EADDRNOTAVAIL, "Adres kullanılamıyor"},
      {ENETDOWN, "Ağ kapalı"},
      {ENETUNREACH, "Ağa ulaşılamıyor"},
      {ECONNABORTED, "Bağlantı yarıda kesildi"},
      {ECONNRESET, "Bağlantı karşı taraftan kapatıldı"},
      {ENOTCONN, "Bağlantı yok"},
      {ETIMEDOUT, "Bağlantı zaman aşımına uğradı"},
      {ECONNREFUSED, "Bağlantı reddedildi"},
      {EHOSTDOWN, "Sunucu kapalı"},
      {EHOSTUNREACH, "Sunucuya ulaşılamıyor"},
      {EDQUOT, "Disk kotası aşıldı"},
  };
  for (const auto& e : kTurkish)
    if (e.errnum == errnum) return std::string(e.text);
  char buf[256];
  // GNU strerror_r returns the text's address, which need not be buf, so its return value is used.
  return strerror_r(errnum, buf, sizeof buf);
}

std::string os_error_text(int errnum) {
  return fmt::format("{} (os error {})", os_error_description(errnum), errnum);
}

std::string last_os_error() { return os_error_text(errno); }

Error os_err(int errnum, std::string text) {
  ErrorKind kind = ErrorKind::io;
  switch (errnum) {
    case ECONNREFUSED:
    case ENETUNREACH:
    case EHOSTUNREACH:
    case EHOSTDOWN:
      kind = ErrorKind::unreachable;
      break;
    case ETIMEDOUT:
      kind = ErrorKind::timeout;
      break;
    default:
      break;
  }
  return err(kind, std::move(text), errnum);
}

Error os_err(int errnum) {
  return os_err(errnum, os_error_text(errnum));
}

Error last_os_err() {
  return os_err(errno);
}

Error brief_os_err(int errnum) {
  return os_err(errnum, os_error_description(errnum));
}

std::string ascii_lower(std::string_view t) {
  std::string out(t);
  // Bytes outside A to Z stay as they are, so multi-byte UTF-8 sequences survive.
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool starts_with_ci(std::string_view text, std::string_view prefix) {
  // The size check keeps a short text from matching; an empty prefix matches every text.
  return text.size() >= prefix.size() && ascii_lower(text.substr(0, prefix.size())) == ascii_lower(prefix);
}

}  // namespace core
