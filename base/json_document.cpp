#include "base/json_document.h"

#include <array>
#include <exception>
#include <unordered_map>

#include <fmt/format.h>

#include "base/json_scan.h"

namespace kavrin::json_document_detail {

namespace {

// The longest key a table may name when keys match in either case: a key
// of the document that is longer names nothing, so it is never folded.
constexpr std::size_t kLongestFoldedKey = 64;

char foldAsciiCase(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

struct RecordReader::Impl {
  struct Slot {
    const FieldReader* field;
    std::uint8_t index;
  };
  std::vector<std::string> folded;  // reserved up front: the views below point into it
  std::unordered_map<std::string_view, Slot> exact;
  std::unordered_map<std::string_view, Slot> anyCase;
  std::vector<std::string_view> keys;  // by place
  std::vector<const FieldReader*> fields;  // by place
  // By place: whether a key spelt exactly like this field's names it, when
  // keys match exactly and when they match in either case (no earlier field
  // has the same key, or one that folds to the same).
  std::vector<bool> firstExact;
  std::vector<bool> firstOfFold;
  std::size_t longest = 0;
};

RecordReader::RecordReader(std::size_t fields) : impl_(new Impl) { impl_->folded.reserve(fields); }

void RecordReader::add(std::string_view key, const FieldReader* field) {
  const auto index = static_cast<std::uint8_t>(impl_->exact.size());
  impl_->firstExact.push_back(impl_->exact.emplace(key, Impl::Slot{field, index}).second);
  impl_->keys.push_back(key);
  impl_->fields.push_back(field);
  impl_->firstOfFold.push_back(false);
  if (key.size() > kLongestFoldedKey) return;  // never met when keys match in either case
  std::string folded(key);
  for (char& c : folded) c = foldAsciiCase(c);
  impl_->folded.push_back(std::move(folded));
  impl_->firstOfFold.back() = impl_->anyCase.emplace(impl_->folded.back(), Impl::Slot{field, index}).second;
  impl_->longest = std::max(impl_->longest, key.size());
}

const FieldReader* RecordReader::find(std::string_view key, JsonKeys keys, std::uint8_t& index) const {
  // A document written from the same table has its keys in the table's
  // order: the field after the previous key's (or the first) is tried
  // before any key is folded or hashed.
  for (const std::size_t place : {static_cast<std::size_t>(index) + 1, std::size_t{0}}) {
    if (place < impl_->keys.size() && impl_->keys[place] == key &&
        (keys == JsonKeys::anyCase ? impl_->firstOfFold[place] : impl_->firstExact[place])) {
      index = static_cast<std::uint8_t>(place);
      return impl_->fields[place];
    }
  }
  const std::unordered_map<std::string_view, Impl::Slot>* names = &impl_->exact;
  std::array<char, kLongestFoldedKey> lower{};
  if (keys == JsonKeys::anyCase) {
    if (key.size() > impl_->longest) return nullptr;
    for (std::size_t i = 0; i < key.size(); ++i) lower[i] = foldAsciiCase(key[i]);
    key = std::string_view(lower.data(), key.size());
    names = &impl_->anyCase;
  }
  auto it = names->find(key);
  if (it == names->end()) return nullptr;
  index = it->second.index;
  return it->second.field;
}

std::string_view RecordReader::keyAt(std::uint8_t index) const {
  return index < impl_->keys.size() ? impl_->keys[index] : std::string_view();
}

namespace {

// The JSON events of one document, read into records by their tables.
class TableEvents {
 public:
  using number_integer_t = Json::number_integer_t;
  using number_unsigned_t = Json::number_unsigned_t;
  using number_float_t = Json::number_float_t;
  using string_t = Json::string_t;
  using binary_t = Json::binary_t;

  TableEvents(const RecordReader& root, void* target, JsonReadRules rules)
      : root_(root), target_(target), rules_(rules) {}

  JsonReadResult result(bool parsed) {
    if (parsed && done_ && !failure_) return nullDocument_ ? JsonDocument::null : JsonDocument::object;
    if (failure_) return std::unexpected(std::move(*failure_));
    return std::unexpected(JsonReadFailure{});
  }

  void failSyntax(std::string text) {
    if (!failure_) failure_ = JsonReadFailure{JsonReadFailure::Cause::syntax, {}, false, std::move(text)};
  }

  bool null() {
    if (whole_) return whole_->null();
    if (skip_ > 0) return true;
    if (frames_.empty()) {
      if (done_) return false;
      done_ = true;
      nullDocument_ = true;
      return true;
    }
    Frame& top = frames_.back();
    if (top.items != nullptr) {
      addItem(top);  // an empty item
      return true;
    }
    if (top.field != nullptr) {
      top.field->null(top.target, rules_.null);
      accept(top);
    }
    return true;
  }

  bool boolean(bool value) {
    if (whole_) return whole_->boolean(value);
    return scalar("bool", [&](const FieldReader& f, void* r) { return f.boolean(r, value); });
  }
  bool number_integer(number_integer_t value) {
    if (whole_) return whole_->number_integer(value);
    return scalar("number", [&](const FieldReader& f, void* r) { return f.integer(r, value); });
  }
  bool number_unsigned(number_unsigned_t value) {
    if (whole_) return whole_->number_unsigned(value);
    return scalar("number", [&](const FieldReader& f, void* r) { return f.unsignedInteger(r, value); });
  }
  bool number_float(number_float_t value, const string_t& text) {
    if (whole_) return whole_->number_float(value, text);
    return scalar("number", [&](const FieldReader& f, void* r) { return f.fraction(r, value); });
  }
  bool string(string_t& value) {
    if (whole_) return whole_->string(value);
    return scalar("string", [&](const FieldReader& f, void* r) { return f.text(r, value, why_); });
  }
  bool binary(binary_t& value) {
    if (whole_) return whole_->binary(value);
    return scalar("binary", [](const FieldReader&, void*) { return Fit::wrongType; });
  }

  bool start_object(std::size_t elements) {
    if (whole_) {
      ++wholeDepth_;
      return whole_->start_object(elements);
    }
    if (skip_ > 0) {
      ++skip_;
      return true;
    }
    if (frames_.empty()) {
      if (done_) return false;
      frames_.push_back(Frame::of(root_, target_, 0));
      return true;
    }
    Frame& top = frames_.back();
    if (top.items != nullptr) {
      void* item = addItem(top);
      if (top.items->record == nullptr) {
        skip_ = 1;
        return mismatch("object");
      }
      frames_.push_back(Frame::of(top.items->record(), item, top.nesting));
      return true;
    }
    if (top.field == nullptr) {
      skip_ = 1;
      return true;
    }
    return open(top.field->object(top.target), "object", elements);
  }

  bool key(string_t& name) {
    if (whole_) return whole_->key(name);
    if (skip_ > 0) return true;
    Frame& top = frames_.back();
    if (top.items != nullptr) {
      itemKey_ = std::move(name);
    } else {
      top.field = top.record->find(name, rules_.keys, top.index);
      if (top.field == nullptr && rules_.unknown == JsonUnknownKeys::failDocument) {
        frames_.pop_back();  // the record's own place
        std::string path = pathHere();
        failure_ = JsonReadFailure{JsonReadFailure::Cause::unknownKey, {}, false, std::move(name), std::move(path)};
        return false;
      }
    }
    return true;
  }

  bool end_object() {
    if (whole_) return endWhole(whole_->end_object());
    if (skip_ > 0) {
      --skip_;
      return true;
    }
    const bool record = frames_.back().items == nullptr;
    const bool refused = frames_.back().refusedKeys != 0;
    frames_.pop_back();
    if (frames_.empty()) {
      done_ = true;
      if (!refused) return true;
      failure_ = JsonReadFailure{JsonReadFailure::Cause::refused};
      return false;
    }
    return !record || !refused || refuse();
  }

  bool start_array(std::size_t elements) {
    if (whole_) {
      ++wholeDepth_;
      return whole_->start_array(elements);
    }
    if (skip_ > 0) {
      ++skip_;
      return true;
    }
    if (frames_.empty()) return failAtRoot("array");
    Frame& top = frames_.back();
    if (top.items != nullptr || top.field == nullptr) {
      // A list in a list holds no record; a list under an unknown key is
      // passed over.
      skip_ = 1;
      if (top.items == nullptr) return true;
      ++top.seen;
      return mismatch("array");
    }
    return open(top.field->array(top.target, top.nesting), "array", elements);
  }

  bool end_array() {
    if (whole_) return endWhole(whole_->end_array());
    if (skip_ > 0) {
      --skip_;
      return true;
    }
    frames_.pop_back();
    return true;
  }

  bool parse_error(std::size_t /*position*/, const std::string& /*token*/, const nlohmann::detail::exception& e) {
    failSyntax(e.what());
    return false;
  }

 private:
  // A record being read (items == nullptr), or the items of a list or map.
  struct Frame {
    const RecordReader* record = nullptr;
    const ItemsReader* items = nullptr;
    void* target = nullptr;
    const FieldReader* field = nullptr;  // the current key's; nullptr for a key the table does not name
    const std::string* itemName = nullptr;  // a map's current item's key
    std::size_t seen = 0;                   // the items of a list met so far
    std::uint64_t refusedKeys = 0;       // known keys whose last value did not fit
    int nesting = 0;                     // bounded lists around
    std::uint8_t index = 0;              // the current key's place in the table

    static Frame of(const RecordReader& record, void* target, int nesting) {
      Frame frame;
      frame.record = &record;
      frame.target = target;
      frame.nesting = nesting;
      return frame;
    }
  };

  template <typename Read>
  bool scalar(std::string_view kind, Read&& read) {
    if (skip_ > 0) return true;
    if (frames_.empty()) return failAtRoot(kind);
    Frame& top = frames_.back();
    const FieldReader* field = top.field;
    void* target = top.target;
    if (top.items != nullptr) {
      if (top.items->value == nullptr) {
        ++top.seen;
        return mismatch(kind);
      }
      target = addItem(top);
      field = top.items->value;
    } else if (field == nullptr) {
      return true;
    }
    switch (read(*field, target)) {
      case Fit::taken:
        accept(top);
        return true;
      case Fit::wrongType:
        return mismatch(kind);
      case Fit::badText:
        if (rules_.mismatch == JsonMismatch::refusesRecord) return refuse();
        failure_ = JsonReadFailure{JsonReadFailure::Cause::badText, {}, false, std::move(why_)};
        return false;
    }
    return false;
  }

  bool open(const Opened& opened, std::string_view kind, std::size_t elements) {
    Frame& top = frames_.back();
    switch (opened.kind) {
      case Opened::Kind::whole:
        accept(top);
        whole_.emplace(*static_cast<Json*>(opened.target), /*allow_exceptions=*/false);
        wholeDepth_ = 1;
        return kind == "object" ? whole_->start_object(elements) : whole_->start_array(elements);
      case Opened::Kind::refused:
        skip_ = 1;
        return mismatch(kind);
      case Opened::Kind::marker:
        skip_ = 1;
        accept(top);
        return true;
      case Opened::Kind::record: {
        accept(top);
        const int nesting = top.nesting;
        frames_.push_back(Frame::of(opened.record(), opened.target, nesting));
        return true;
      }
      case Opened::Kind::items: {
        accept(top);
        Frame items;
        items.items = opened.items;
        items.target = opened.target;
        items.nesting = top.nesting + (opened.deeper ? 1 : 0);
        frames_.push_back(items);
        return true;
      }
    }
    return false;
  }

  void* addItem(Frame& items) {
    ++items.seen;
    return items.items->add(items.target, itemKey_, items.itemName);
  }

  // Where the reader stands: "teasers[0].duration", "tags.title".
  std::string pathHere() const {
    std::string path;
    for (const Frame& frame : frames_) {
      if (frame.items == nullptr) {
        if (!path.empty()) path += '.';
        path += frame.record->keyAt(frame.index);
      } else if (frame.items->map) {
        if (frame.itemName != nullptr) path += '.' + *frame.itemName;
      } else {
        path += fmt::format("[{}]", frame.seen == 0 ? 0 : frame.seen - 1);
      }
    }
    return path;
  }

  // What the value at the reader's place had to be.
  std::string_view wantedHere() const {
    const Frame& top = frames_.back();
    if (top.items != nullptr) return top.items->value != nullptr ? top.items->value->wanted() : "an object";
    return top.field != nullptr ? top.field->wanted() : std::string_view();
  }

  // The value kept whole is done when its own object or list closes.
  bool endWhole(bool built) {
    if (--wholeDepth_ == 0) whole_.reset();
    return built;
  }

  static std::uint64_t bitOf(std::uint8_t index) { return std::uint64_t{1} << index; }

  // The current key took a value that fits: an earlier value of the same
  // key that did not fit no longer counts.
  static void accept(Frame& top) { top.refusedKeys &= ~bitOf(top.index); }

  bool mismatch(std::string_view kind) {
    if (rules_.mismatch == JsonMismatch::refusesRecord) return refuse();
    failure_ = JsonReadFailure{JsonReadFailure::Cause::mismatch, kind, false, {}, pathHere(), wantedHere()};
    return false;
  }

  // The current value does not fit its key: noted on the record that holds
  // the key (for an item, the record whose key the list or map is).
  bool refuse() {
    Frame* owner = &frames_.back();
    if (owner->items != nullptr) owner = &frames_[frames_.size() - 2];
    owner->refusedKeys |= bitOf(owner->index);
    return true;
  }

  bool failAtRoot(std::string_view kind) {
    failure_ = JsonReadFailure{JsonReadFailure::Cause::mismatch, kind, true, {}};
    return false;
  }

  const RecordReader& root_;
  void* target_;
  JsonReadRules rules_;
  std::vector<Frame> frames_;
  int skip_ = 0;  // depth of the value being passed over
  std::optional<nlohmann::detail::json_sax_dom_parser<Json>> whole_;  // a value being kept whole
  int wholeDepth_ = 0;
  bool done_ = false;
  bool nullDocument_ = false;
  std::string itemKey_;  // a map's key, until its value comes
  std::string why_;
  std::optional<JsonReadFailure> failure_;
};

// Replays a parsed JSON value as events, without recursion (the value may
// nest deeply under keys the tables do not name).
bool replay(const Json& value, TableEvents& events) {
  struct Step {
    const Json* value;
    bool isObject;
    std::size_t next;
  };
  auto scalar = [&events](const Json& v) {
    switch (v.type()) {
      case Json::value_t::null:
        return events.null();
      case Json::value_t::boolean:
        return events.boolean(v.get<bool>());
      case Json::value_t::number_integer:
        return events.number_integer(v.get<std::int64_t>());
      case Json::value_t::number_unsigned:
        return events.number_unsigned(v.get<std::uint64_t>());
      case Json::value_t::number_float:
        return events.number_float(v.get<double>(), std::string());
      case Json::value_t::string: {
        std::string copy = v.get<std::string>();
        return events.string(copy);
      }
      case Json::value_t::binary: {
        Json::binary_t copy = v.get_binary();
        return events.binary(copy);
      }
      default:
        return false;
    }
  };
  std::vector<Step> stack;
  auto open = [&](const Json& v) {
    if (v.is_object()) {
      if (!events.start_object(v.size())) return false;
      stack.push_back({&v, true, 0});
      return true;
    }
    if (v.is_array()) {
      if (!events.start_array(v.size())) return false;
      stack.push_back({&v, false, 0});
      return true;
    }
    return scalar(v);
  };
  if (!open(value)) return false;
  while (!stack.empty()) {
    Step& step = stack.back();
    if (step.isObject) {
      const auto& object = step.value->get_ref<const Json::object_t&>();
      if (step.next == object.size()) {
        stack.pop_back();
        if (!events.end_object()) return false;
        continue;
      }
      const auto& member = *(object.begin() + static_cast<std::ptrdiff_t>(step.next++));
      std::string name = member.first;
      if (!events.key(name) || !open(member.second)) return false;
    } else {
      const auto& array = step.value->get_ref<const Json::array_t&>();
      if (step.next == array.size()) {
        stack.pop_back();
        if (!events.end_array()) return false;
        continue;
      }
      if (!open(array[step.next++])) return false;
    }
  }
  return true;
}

}  // namespace

JsonReadResult readText(std::string_view text, const RecordReader& root, void* target, JsonReadRules rules) {
  TableEvents events(root, target, rules);
  bool parsed = false;
  try {
    parsed = Json::sax_parse(text.begin(), text.end(), &events);
  } catch (const std::exception& e) {
    events.failSyntax(e.what());
  }
  return events.result(parsed);
}

JsonReadResult readStream(json_scan::Input& input, const RecordReader& root, void* target, JsonReadRules rules) {
  TableEvents events(root, target, rules);
  json_scan::Scanner scanner(input, events);
  json_scan::Outcome outcome = json_scan::Outcome::stopped;
  try {
    outcome = scanner.run();
  } catch (const std::exception& e) {
    events.failSyntax(e.what());
  }
  switch (outcome) {
    case json_scan::Outcome::read:
      return events.result(true);
    case json_scan::Outcome::stopped:
      break;
    case json_scan::Outcome::syntax:
      events.failSyntax(fmt::format("syntax error at byte {}", scanner.offset()));
      break;
    case json_scan::Outcome::unreadable:
      events.failSyntax(input.error);
      break;
  }
  return events.result(false);
}

JsonReadResult readValue(const Json& value, const RecordReader& root, void* target, JsonReadRules rules) {
  TableEvents events(root, target, rules);
  bool parsed = false;
  try {
    parsed = replay(value, events);
  } catch (const std::exception& e) {
    events.failSyntax(e.what());
  }
  return events.result(parsed);
}

}  // namespace kavrin::json_document_detail
