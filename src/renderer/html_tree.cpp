#include "renderer/html_tree.h"

#include "renderer/engine.h"

namespace zul::renderer {
namespace {

constexpr size_t kBlock = 256 * 1024;
constexpr size_t kAlign = alignof(std::max_align_t);

bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

}  // namespace

// One pass in the manner of the tokenizer: a tag starts at "<" before a
// letter and ends at ">" outside a quoted value; an attribute starts at a
// name after white space, "/" or a quoted value. "<" before a letter counts
// as a start tag everywhere, inside quoted values and raw text too, so the
// tag count is never below the parser's.
bool withinTagBounds(std::string_view s) {
  size_t tags = 0, attributes = 0, tagAttributes = 0;
  bool inTag = false, boundary = false;
  char quote = 0;
  for (size_t i = 0; i < s.size(); i++) {
    char c = s[i];
    if (c == '<' && i + 1 < s.size() && isLetter(s[i + 1]) && ++tags > kMaxStartTags) return false;
    if (quote != 0) {
      if (c == quote) quote = 0, boundary = true;
      continue;
    }
    if (!inTag) {
      if (c == '<' && i + 1 < s.size() && isLetter(s[i + 1])) inTag = true, boundary = false, tagAttributes = 0;
      continue;
    }
    if (c == '>') {
      inTag = false;
    } else if (c == '=') {
      size_t j = i + 1;
      while (j < s.size() && isSpace(s[j])) j++;
      if (j < s.size() && (s[j] == '"' || s[j] == '\'')) quote = s[j], i = j;
      boundary = false;
    } else if (isSpace(c) || c == '/') {
      boundary = true;
    } else if (boundary) {
      boundary = false;
      if (++tagAttributes > kMaxTagAttributes || ++attributes > kMaxAttributes) return false;
    }
  }
  return true;
}

void* htmlTree::allocate(void* self, size_t size) {
  auto* t = static_cast<htmlTree*>(self);
  size = (size + kAlign - 1) / kAlign * kAlign;
  if (size > kBlock / 4) return t->blocks_.emplace_back(new char[size]).get();
  if (size > t->left_) {
    t->next_ = t->blocks_.emplace_back(new char[kBlock]).get();
    t->left_ = kBlock;
  }
  void* p = t->next_;
  t->next_ += size;
  t->left_ -= size;
  return p;
}

Result<std::unique_ptr<htmlTree>> htmlTree::Parse(std::string_view source) {
  if (!withinTagBounds(source)) return Fail(budgetError("rendered node or depth budget exceeded"));
  auto tree = std::make_unique<htmlTree>();
  GumboOptions options = kGumboDefaultOptions;
  options.allocator = allocate;
  options.deallocator = release;
  options.userdata = tree.get();
  options.max_errors = 0;  // parse errors are not reported; do not collect them
  tree->output_ = gumbo_parse_with_options(&options, source.data(), source.size());
  if (tree->output_ == nullptr || tree->output_->document == nullptr) {
    return Fail(errors::Wrap(errors::New("parser failed"), "invalid static HTML: "));
  }
  return tree;
}

}  // namespace zul::renderer
