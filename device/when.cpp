// when.cpp: reading WHEN, clips and speeds. Whole numbers only, each
// bounded before it can overflow.
#include "when.h"

#include <string_view>

namespace show {
namespace {

const char* const Forms = "give seconds (57.1), M:SS (0:57.1), a frame (4000f) or a part (cube, KORVALIN.005)";

// Returns false so that a caller can set the reason and leave in one statement. reason is written
// without a check and must not be null.
bool refuse(std::string* reason, std::string why) {
    *reason = std::move(why);
    return false;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// True for an empty text as well, which lets ".5" and "5." through; callers that need a digit
// check for emptiness themselves.
bool all_digits(std::string_view s) {
    for (char c : s)
        if (!is_digit(c)) return false;
    return true;
}

// A whole number of digits (some), if it is at most `limit`.
bool whole(std::string_view s, uint64_t limit, uint64_t* out) {
    uint64_t v = 0;
    for (char c : s) {
        // The caller has made sure of the digits. As v is at most limit before each step, it can't
        // pass limit * 10 + 9 before the check, however long the text is. An empty text gives 0.
        v = v * 10 + uint64_t(c - '0');
        if (v > limit) return false;
    }
    *out = v;
    return true;
}

// The kinds of failure are kept apart so that clock_us can reinterpret one of them and time_frame
// can word each.
enum class Read : uint8_t { ok, junk, too_fine, too_late, past_59 };

// Seconds with at most six decimals ("57.1", "5.", ".5") as microseconds.
Read seconds_us(std::string_view s, uint64_t seconds_limit, uint64_t* us) {
    size_t dot = s.find('.');
    std::string_view int_part = s.substr(0, dot), frac = dot == s.npos ? "" : s.substr(dot + 1);
    if ((int_part.empty() && frac.empty()) || !all_digits(int_part) || !all_digits(frac)) return Read::junk;
    while (!frac.empty() && frac.back() == '0') frac.remove_suffix(1);
    // Counted after the trailing zeros are gone: "57.1000000000" passes, "1.1234567" does not.
    if (frac.size() > 6) return Read::too_fine;
    uint64_t seconds = 0, micro = 0;
    if (!whole(int_part, seconds_limit, &seconds)) return Read::too_late;
    // Pads to six places, so ".5" becomes 500000 and not 5.
    for (size_t i = 0; i < 6; ++i) micro = micro * 10 + (i < frac.size() ? uint64_t(frac[i] - '0') : 0);
    *us = seconds * UsPerSecond + micro;
    return Read::ok;
}

// [H:]M:SS[.s]: the fields after the first have one or two digits, under 60.
Read clock_us(std::string_view s, uint64_t* us) {
    // The text must hold a colon. It is split from the right, as the seconds come last in both
    // forms: "0:0:57.1" gives "0:0" and "57.1".
    size_t last = s.rfind(':');
    std::string_view head = s.substr(0, last), sec = s.substr(last + 1);
    size_t mid = head.find(':');
    std::string_view first = head.substr(0, mid), minutes = mid == head.npos ? "" : head.substr(mid + 1);
    bool hours = mid != head.npos;
    size_t sec_digits = sec.find('.') == sec.npos ? sec.size() : sec.find('.');
    // With no second colon mid is npos, so mid + 1 wraps to 0 and the search covers all of head,
    // which has none to find. With one, a further colon means too many fields.
    if (first.empty() || !all_digits(first) || !all_digits(minutes) || head.find(':', mid + 1) != head.npos ||
        (hours && (minutes.empty() || minutes.size() > 2)) || sec_digits == 0 || sec_digits > 2)
        return Read::junk;
    uint64_t m = 0, lead = 0, sec_us = 0;
    Read r = seconds_us(sec, 59, &sec_us);
    // The limit given was 59, so too_late here means a bad seconds field and not a time past the
    // maximum.
    if (r != Read::ok) return r == Read::too_late ? Read::past_59 : r;
    if (hours && !whole(minutes, 59, &m)) return Read::past_59;
    // Bounds the first field before it is multiplied: 277 hours or 16666 minutes. That alone is
    // not enough, as 277:59:59 is 1000799 s, so the sum is checked again at the end.
    uint64_t lead_limit = MaxUs / UsPerSecond / (hours ? 3600 : 60);
    if (!whole(first, lead_limit, &lead)) return Read::too_late;
    uint64_t total_s = hours ? lead * 3600 + m * 60 : lead * 60;
    *us = total_s * UsPerSecond + sec_us;
    return *us > MaxUs ? Read::too_late : Read::ok;
}

std::string normalised(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        if (c == ' ' || c == '_') c = '-';
    }
    return out;
}

// The program `text` names: its file name, its name or its word.
int32_t program_named(std::string_view text) {
    std::string n = normalised(text);
    for (uint32_t i = 0; i < ProgramCount; ++i) {
        const Program& p = Programs[i];
        // The word is compared as it stands, so the table must hold it in lower case with hyphens.
        // A program without a word has a null there.
        if (n == normalised(p.file) || n == normalised(p.name) || (p.word && n == p.word)) return int32_t(i);
    }
    return -1;
}

// Program p's first or last frame in `run`, if it plays there.
bool frame_of_program(int32_t p, int32_t run, Edge edge, uint32_t* frame) {
    // A part's frames count from the show's start when the launcher runs and from 0 when the part
    // runs alone. In a run of -1 nothing matches, since p is never negative here.
    bool start = edge == Edge::start;
    if (run == int32_t(Launcher) && p == int32_t(Launcher)) *frame = start ? 0 : ShowFrames - 1;
    else if (run == int32_t(Launcher)) *frame = start ? part_span(uint32_t(p)).first : part_span(uint32_t(p)).last;
    else if (run == p) *frame = start ? 0 : frames_alone(uint32_t(p)) - 1;
    else return false;
    return true;
}

bool time_frame(Read r, uint64_t us, uint32_t* frame, std::string* reason) {
    if (r == Read::too_fine) return refuse(reason, "at most 6 decimals");
    if (r == Read::too_late) return refuse(reason, "too late: at most " + std::to_string(MaxUs / UsPerSecond) + " s");
    if (r == Read::past_59) return refuse(reason, "minutes and seconds after a colon run 0 to 59");
    if (r == Read::junk) return refuse(reason, std::string("not a time: ") + Forms);
    *frame = frame_at_us(us);
    return true;
}

}  // namespace

bool parse_when(const std::string& text, int32_t run, Edge edge, uint32_t* frame, std::string* reason) {
    std::string_view s = text;
    if (s.empty()) return refuse(reason, std::string("empty: ") + Forms);
    if (s[0] == '-') return refuse(reason, "before the start: times count from 0");
    // Names are tried before numbers and before the f ending, so a name is not taken for a
    // malformed time. A known program that doesn't play in this run gets its own reason rather
    // than "not a time".
    if (int32_t p = program_named(s); p >= 0) {
        if (frame_of_program(p, run, edge, frame)) return true;
        return refuse(reason, "names " + title(uint32_t(p)) + ", which this run does not play");
    }
    if (s.back() == 'f' || s.back() == 'F') {
        s.remove_suffix(1);
        uint64_t n = 0;
        if (s.empty() || !all_digits(s)) return refuse(reason, std::string("not a frame number: ") + Forms);
        // Only MaxFrame bounds the number, not the show's length: "9000f" is accepted though the
        // show ends at 8191.
        if (!whole(s, MaxFrame, &n)) return refuse(reason, "too late: at most frame " + std::to_string(MaxFrame));
        *frame = uint32_t(n);
        return true;
    }
    uint64_t us = 0;
    Read r = s.find(':') != s.npos ? clock_us(s, &us) : seconds_us(s, MaxUs / UsPerSecond, &us);
    return time_frame(r, us, frame, reason);
}

bool parse_fragment(const std::string& text, int32_t run, Clip* clip, std::string* reason) {
    std::string_view s = text;
    if (s.substr(0, 4) == "npt:") s.remove_prefix(4);
    size_t comma = s.find(',');
    std::string start(s.substr(0, comma)), end(comma == s.npos ? "" : s.substr(comma + 1));
    // Filled in a local copy, so a bad second end leaves the caller's clip untouched. An end that
    // is left out keeps the default set here.
    Clip c;
    // Doubles as the error flag: empty means that both ends were read and are in order.
    std::string why;
    if (start.empty() && end.empty()) why = std::string("empty: ") + Forms;
    else if (end.find(',') != end.npos) why = "more than two ends";
    else if (!start.empty() && !parse_when(start, run, Edge::start, &c.first, &why)) why = start + ": " + why;
    else if (!end.empty() && !parse_when(end, run, Edge::end, &c.last, &why)) why = end + ": " + why;
    else if (c.last < c.first) why = "the end comes before the start";
    if (!why.empty()) return refuse(reason, "t=" + text + ": " + why);
    *clip = c;
    return true;
}

bool parse_speed(const std::string& text, Speed* speed) {
    std::string_view s = text;
    if (!s.empty() && (s.back() == 'x' || s.back() == 'X')) s.remove_suffix(1);
    // As a fraction num / den: "1/8", or "0.125" as 125000 / 1000000.
    uint64_t num = 0, den = 1;
    size_t slash = s.find('/');
    bool read = false;
    if (slash != s.npos) {
        std::string_view a = s.substr(0, slash), b = s.substr(slash + 1);
        read = !a.empty() && !b.empty() && all_digits(a) && all_digits(b) && whole(a, 1000, &num) &&
               whole(b, 1000, &den) && den > 0;
    } else {
        // Sharing seconds_us brings its rules along: at most six decimals, no sign, no exponent,
        // and an empty text is refused.
        read = seconds_us(s, 1000, &num) == Read::ok;  // a decimal, read as millionths
        den = UsPerSecond;
    }
    // Tests num / den == 2^e without dividing, both sides scaled by 8 so that no shift is
    // negative. "0.125" gives 125000 * 8 == 1000000 << 0 at e = -3; "2/4" gives 16 == 4 << 2 at e
    // = -1. Zero, 3 and 1/16 match no e and are refused.
    for (int8_t e = SlowestLog2; read && e <= FastestLog2; ++e)
        if (num << -SlowestLog2 == den << (e - SlowestLog2)) {
            speed->log2 = e;
            return true;
        }
    return false;
}

}  // namespace show
