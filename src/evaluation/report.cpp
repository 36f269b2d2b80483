/*
 * Writes a report as JSON with members in a fixed order. addText and addInt leave out empty
 * strings and zero numbers, so a report that failed early carries no hashes or sizes. The manifest
 * summary writes every field except public_key, which is left out when empty.
 */
#include "evaluation/report.h"

namespace zul::evaluation {
namespace {

using platform::Json;

void addText(Json& obj, const char* key, const std::string& value) {
  if (!value.empty()) obj.add(key, Json::String(value));
}

void addInt(Json& obj, const char* key, int64_t value) {
  if (value != 0) obj.add(key, Json::Int(value));
}

Json metadataJson(const Metadata& m) {
  Json obj = Json::Object();
  obj.add("name", Json::String(m.name));
  obj.add("title", Json::String(m.title));
  obj.add("profile", Json::String(m.profile));
  obj.add("type", Json::String(m.type));
  // version is written even when zero, unlike the report's numbers.
  obj.add("version", Json::Int(m.version));
  obj.add("entrypoint", Json::String(m.entrypoint));
  addText(obj, "public_key", m.public_key);
  return obj;
}

Json checkJson(const Check& c) {
  Json obj = Json::Object();
  obj.add("name", Json::String(c.name));
  obj.add("status", Json::String(c.status));
  addText(obj, "code", c.code);
  return obj;
}

}  // namespace

platform::Json ReportJson(const Report& r) {
  Json obj = Json::Object();
  obj.add("state", Json::String(r.state));
  obj.add("valid", Json::Bool(r.valid));
  // error is written even when empty, so every report has the member.
  obj.add("error", Json::String(r.error));
  addText(obj, "detail", r.detail);
  addText(obj, "h_png", r.h_png);
  addText(obj, "h_zip", r.h_zip);
  addText(obj, "h_cover", r.h_cover);
  addInt(obj, "width", r.width);
  addInt(obj, "height", r.height);
  addInt(obj, "files", r.files);
  if (r.manifest) obj.add("manifest", metadataJson(*r.manifest));
  Json checks = Json::Array();
  for (const Check& c : r.checks) checks.push(checkJson(c));
  // checks is always written, even as an empty array.
  obj.add("checks", std::move(checks));
  return obj;
}

}  // namespace zul::evaluation
