// Turns the bytes a terminal sends into the key texts of pollKey (one character, or 0 and a PC
// scan code) and into the terminal's replies to queries.  Pure: the host reads the terminal and
// passes the time in, so the Escape time-out needs no clock here.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace console {

struct DecodedInput {
  enum class Kind { key, reply };
  Kind kind;
  // For a key the text pollKey gives; for a reply the whole sequence as received.
  std::string text;
  friend bool operator==(const DecodedInput&, const DecodedInput&) = default;
};

class KeyDecoder {
 public:
  using Clock = std::chrono::steady_clock;
  // How long an Escape that ends a read, or an Escape and a key that may begin a sequence
  // (ESC [, ESC O, ESC P, ESC _, ESC ], ESC ^), waits for the rest of it before it counts as
  // the key typed: Escape, or Alt and the key.  Short, so that Escape feels instant.
  static constexpr std::chrono::milliseconds escapeTimeout{50};
  // How long an unfinished control sequence or reply string (ESC [ 1 ;  or  ESC _ G ...) may
  // take, from its Escape, before it is dropped: once past its introducer it is no key typed
  // alone, and a link that splits it may be slow.
  static constexpr std::chrono::milliseconds sequenceTimeout{1000};

  // Decodes the bytes of one read made at `now`, appending complete keys and replies to `out`.
  // An unfinished sequence at the end waits for the next feed (or for expire).
  void feed(std::string_view bytes, Clock::time_point now, std::vector<DecodedInput>& out);
  // Settles an unfinished sequence whose time is up at `now`: a lone Escape becomes the Escape
  // key, an Escape and one key Alt and that key, anything else is dropped.  Call it once no more
  // input is waiting.
  void expire(Clock::time_point now, std::vector<DecodedInput>& out);
  // When expire would settle what is pending; nothing when nothing is pending.
  std::optional<Clock::time_point> deadline() const;
  // The terminal owes a reply to a query until `due` (nothing: none is owed).  Meanwhile an
  // Escape, alone or with the introducer of a reply (ESC [, ESC P, ESC _), may be the first
  // bytes of the reply, split from the rest: it waits until then for it, before it counts as
  // the key.
  void expectReplyUntil(std::optional<Clock::time_point> due) { replyDue_ = due; }

 private:
  enum class State {
    ground,
    escape,
    csi,
    ss3,
    stringStart,  // ESC and a string introducer (_, P, ], ^): the next byte tells
    string,
    stringEscape,
    utf8,
    mouse  // after ESC [ M: the report's three bytes
  };
  // A string introducer, and the one `byte` is (nullptr for any other byte).
  struct StringIntroducer;
  static const StringIntroducer* introducerOf(unsigned char byte);
  void take(unsigned char byte, std::vector<DecodedInput>& out);
  void takeAfterEscape(unsigned char byte, std::vector<DecodedInput>& out);
  void takeInCsi(unsigned char byte, std::vector<DecodedInput>& out);
  void takeInSs3(unsigned char byte, std::vector<DecodedInput>& out);
  void takeStringStart(unsigned char byte, std::vector<DecodedInput>& out);
  // The pending introducer, no string after it: the key or keys it was.
  void stringStartAsKeys(std::vector<DecodedInput>& out);
  void takeInString(unsigned char byte, std::vector<DecodedInput>& out);
  void finishCsi(unsigned char final, std::vector<DecodedInput>& out);
  void finishSs3(unsigned char final, std::vector<DecodedInput>& out);
  void finishString(std::vector<DecodedInput>& out);
  void ground(unsigned char byte, std::vector<DecodedInput>& out);
  void takeInMouseReport(unsigned char byte, std::vector<DecodedInput>& out);
  void reset();
  // An Escape and one key are pending (ESC [, ESC O, ESC _ ...), nothing after them yet.
  bool introducerOnly() const;
  // A sequence or string past its introducer is pending, which waits sequenceTimeout.
  bool pastIntroducer() const;
  // The pending Escape and key as Alt and that key.
  void introducerAsAltKey(std::vector<DecodedInput>& out);
  // The pending sequence's bytes as the keys they are when typed: Escape, then each byte.
  void deliverAsKeys(std::vector<DecodedInput>& out);

  State state_ = State::ground;
  std::string sequence_;       // the bytes of the unfinished sequence, introducer included
  bool overlong_ = false;      // the sequence outgrew any we know; it is dropped at its end
  bool reportString_ = false;  // an APC or DCS string, reported as a reply; OSC and PM are dropped
  const StringIntroducer* introducer_ = nullptr;  // in State::stringStart
  int bytesLeft_ = 0;                             // of a UTF-8 character or a mouse report
  bool endsAKey_ = false;          // the byte being taken ends its read, or an Escape follows it
  bool escapeInThisRead_ = false;  // the pending Escape came in the read being decoded
  Clock::time_point lastByte_{};
  Clock::time_point firstByte_{};  // when the pending sequence's Escape came
  Clock::time_point now_{};        // the time of the read being decoded
  std::optional<Clock::time_point> replyDue_;
};

// The key text of a PC scan code: the character 0 followed by the code.
std::string scanCodeKey(int code);

}  // namespace console
