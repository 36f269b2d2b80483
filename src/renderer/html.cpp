// Static HTML pages: parsed by an HTML5 parser and rebuilt from an
// allow-list of structural and text elements with only id, class and title.
// Everything else disappears with its content. The tree is walked with an
// explicit stack, so nesting depth never turns into recursion.
#include <gumbo.h>

#include <array>
#include <string>
#include <vector>

#include "renderer/css.h"
#include "renderer/engine.h"
#include "renderer/html_tree.h"
#include "renderer/writers.h"

namespace zul::renderer {
namespace {

constexpr std::array<std::string_view, 39> kAllowed = {
    "p",      "h1",     "h2",   "h3",   "h4",         "h5",     "h6",   "div", "span", "section",
    "article", "header", "footer", "main", "nav",      "blockquote", "pre", "code", "em", "strong",
    "b",      "i",      "s",    "ul",   "ol",         "li",     "dl",   "dt",  "dd",   "hr",
    "br",     "table",  "thead", "tbody", "tr",       "th",     "td",   "figure", "figcaption"};

constexpr std::string_view kSpace = " \t\n\v\f\r";

bool allowed(std::string_view name) {
  for (std::string_view a : kAllowed) {
    if (a == name) return true;
  }
  return false;
}

bool isText(const GumboNode* n) {
  return n->type == GUMBO_NODE_TEXT || n->type == GUMBO_NODE_WHITESPACE || n->type == GUMBO_NODE_CDATA;
}

std::string_view tagName(const GumboElement& el) {
  if (el.tag != GUMBO_TAG_UNKNOWN) return gumbo_normalized_tagname(el.tag);
  // Unknown elements are never allowed; their name only needs to differ.
  return {};
}

// The value of the attribute whose lower-case name is name ("" when
// absent); of several, the last.
std::string_view attribute(const GumboElement& el, std::string_view name) {
  std::string_view value;
  for (unsigned i = 0; i < el.attributes.length; i++) {
    const auto* a = static_cast<const GumboAttribute*>(el.attributes.data[i]);
    std::string_view n = a->name;
    if (n.size() != name.size()) continue;
    bool same = true;
    for (size_t k = 0; k < n.size() && same; k++) same = (n[k] >= 'A' && n[k] <= 'Z' ? n[k] + 32 : n[k]) == name[k];
    if (same) value = a->value;
  }
  return value;
}

const GumboVector* childrenOf(const GumboNode* n) {
  if (n->type == GUMBO_NODE_DOCUMENT) return &n->v.document.children;
  if (n->type == GUMBO_NODE_ELEMENT || n->type == GUMBO_NODE_TEMPLATE) return &n->v.element.children;
  return nullptr;
}

// The text of every text node below n in document order, trimmed.
std::string textContent(const GumboNode* n) {
  std::string text;
  std::vector<const GumboNode*> stack = {n};
  while (!stack.empty()) {
    const GumboNode* c = stack.back();
    stack.pop_back();
    if (isText(c)) {
      text += c->v.text.text;
      continue;
    }
    if (const GumboVector* kids = childrenOf(c)) {
      for (unsigned i = kids->length; i-- > 0;) stack.push_back(static_cast<const GumboNode*>(kids->data[i]));
    }
  }
  size_t begin = text.find_first_not_of(kSpace);
  if (begin == std::string::npos) return {};
  return text.substr(begin, text.find_last_not_of(kSpace) - begin + 1);
}

class htmlWriter {
 public:
  explicit htmlWriter(engine& e) : e_(e) {}
  Result<std::string> run(const GumboNode* document);

 private:
  // One step of the walk: a node to visit, or the end of an element's
  // children (node null) with its closing tag, possibly empty.
  struct step {
    const GumboNode* node;
    std::string_view closing;
  };

  Status visit(const GumboNode* n);
  void visitChildren(const GumboNode* n, std::string_view closing);
  void styleElement(const GumboElement& el);
  void linkElement(const GumboElement& el);
  Status anchor(const GumboNode* n);
  void image(const GumboElement& el);
  void allowedElement(const GumboNode* n, std::string_view name);

  engine& e_;
  std::string out_;
  std::vector<step> stack_;
};

Result<std::string> htmlWriter::run(const GumboNode* document) {
  stack_.push_back({document, {}});
  while (!stack_.empty()) {
    step s = stack_.back();
    stack_.pop_back();
    if (s.node == nullptr) {
      if (!s.closing.empty()) out_.append("</").append(s.closing).append(">");
      e_.leave();
      continue;
    }
    ZUL_RETURN_IF_ERROR(visit(s.node));
  }
  return std::move(out_);
}

// Visits n; a node whose children follow leaves on its end step, any other
// node leaves here.
Status htmlWriter::visit(const GumboNode* n) {
  ZUL_RETURN_IF_ERROR(e_.enter());
  if (isText(n)) {
    writeEscaped(&out_, n->v.text.text);
  } else if (n->type == GUMBO_NODE_DOCUMENT) {
    visitChildren(n, {});
    return {};
  } else if (n->type == GUMBO_NODE_ELEMENT) {
    const GumboElement& el = n->v.element;
    std::string_view name = tagName(el);
    if (name == "html" || name == "head" || name == "body") {
      visitChildren(n, {});
      return {};
    }
    if (name == "style") {
      styleElement(el);
    } else if (name == "link") {
      linkElement(el);
    } else if (name == "a") {
      Status s = anchor(n);
      if (!s) return s;
    } else if (name == "img") {
      image(el);
    } else if (allowed(name)) {
      allowedElement(n, name);
      if (name != "br" && name != "hr") return {};
    }
  }
  e_.leave();
  return {};
}

void htmlWriter::visitChildren(const GumboNode* n, std::string_view closing) {
  stack_.push_back({nullptr, closing});
  const GumboVector* kids = childrenOf(n);
  for (unsigned i = kids->length; i-- > 0;) stack_.push_back({static_cast<const GumboNode*>(kids->data[i]), {}});
}

void htmlWriter::styleElement(const GumboElement& el) {
  std::string css;
  for (unsigned i = 0; i < el.children.length; i++) {
    const auto* c = static_cast<const GumboNode*>(el.children.data[i]);
    if (isText(c)) css += c->v.text.text;
  }
  e_.addStyle(SanitizeCSS(css));
}

void htmlWriter::linkElement(const GumboElement& el) {
  if (attribute(el, "rel") != "stylesheet") return;
  std::optional<std::string_view> sheet = e_.internalCSS(attribute(el, "href"));
  if (!sheet) {
    e_.warning(kStyleSheetWarning);
    return;
  }
  e_.addStyle(SanitizeCSS(*sheet));
}

// Markup inside a link is reduced to its text: the children are not visited.
Status htmlWriter::anchor(const GumboNode* n) {
  std::string text = textContent(n);
  int64_t number = e_.addLink(text, attribute(n->v.element, "href")).number;
  ZUL_RETURN_IF_ERROR(e_.checkLinks());
  writeLinkOpening(&out_, number);
  writeEscaped(&out_, text);
  out_ += "</span>";
  return {};
}

void htmlWriter::image(const GumboElement& el) {
  std::string_view id = e_.safeID(attribute(el, "id"));
  std::string_view cls = attribute(el, "class");
  if (!safeClass(cls)) cls = {};
  e_.renderImage(&out_, attribute(el, "src"), attribute(el, "alt"), id, cls);
}

void htmlWriter::allowedElement(const GumboNode* n, std::string_view name) {
  const GumboElement& el = n->v.element;
  out_.append("<").append(name);
  if (std::string_view id = e_.safeID(attribute(el, "id")); !id.empty()) out_.append(" id=\"").append(id).append("\"");
  if (std::string_view cls = attribute(el, "class"); safeClass(cls)) {
    out_.append(" class=\"");
    writeEscaped(&out_, cls);
    out_.append("\"");
  }
  if (std::string_view title = attribute(el, "title"); !title.empty()) {
    out_.append(" title=\"");
    writeEscaped(&out_, title);
    out_.append("\"");
  }
  out_.append(">");
  if (name != "br" && name != "hr") visitChildren(n, name);
}

}  // namespace

Result<std::string> renderHTML(engine& e, std::string_view source) {
  ZUL_ASSIGN_OR_RETURN(auto tree, htmlTree::Parse(source));
  htmlWriter w(e);
  return w.run(tree->document());
}

}  // namespace zul::renderer
