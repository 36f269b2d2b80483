/*
 * Fresh constructors and JSON tables for the four state records. Each Fresh sets format to
 * kStateFormat and sets the present flag of its one required map, leaving the map itself empty.
 * Each table lists members in the order the JSON form writes them; the direct encoder in
 * state_encode.cpp writes them in that same order and skips the same empty members, so the two
 * texts agree.
 */
#include "storage/states.h"

namespace zul::storage {

using platform::JsonRecord;
using platform::Member;
using platform::Omit;
using platform::PresentMember;

libraryState libraryState::Fresh() {
  libraryState s;
  s.format = kStateFormat;
  // The flag goes with the PresentMember entry for objects; the other three Fresh constructors set
  // theirs the same way.
  s.objects_present = true;
  return s;
}

const JsonRecord<libraryState>& libraryState::JsonForm() {
  // A function-local static, so the table is built once, on the first call, and every later call
  // returns that same object.
  static const JsonRecord<libraryState> form(
      "libraryState", {
                          Member("format", &libraryState::format),
                          PresentMember("objects", &libraryState::objects, &libraryState::objects_present),
                          Member("conflicts", &libraryState::conflicts, Omit::kWhenEmpty),
                      });
  return form;
}

headState headState::Fresh() {
  headState s;
  s.format = kStateFormat;
  s.heads_present = true;
  return s;
}

const JsonRecord<headState>& headState::JsonForm() {
  static const JsonRecord<headState> form(
      "headState", {
                       Member("format", &headState::format),
                       PresentMember("heads", &headState::heads, &headState::heads_present),
                   });
  return form;
}

locationState locationState::Fresh() {
  locationState s;
  s.format = kStateFormat;
  s.bindings_present = true;
  return s;
}

const JsonRecord<locationState>& locationState::JsonForm() {
  static const JsonRecord<locationState> form(
      "locationState", {
                           Member("format", &locationState::format),
                           PresentMember("bindings", &locationState::bindings, &locationState::bindings_present),
                           Member("hash_sources", &locationState::hash_sources, Omit::kWhenEmpty),
                           Member("key_sources", &locationState::key_sources, Omit::kWhenEmpty),
                       });
  return form;
}

identityState identityState::Fresh() {
  identityState s;
  s.format = kStateFormat;
  s.identities_present = true;
  return s;
}

const JsonRecord<identityState>& identityState::JsonForm() {
  static const JsonRecord<identityState> form(
      "identityState",
      {
          Member("format", &identityState::format),
          PresentMember("identities", &identityState::identities, &identityState::identities_present),
      });
  return form;
}

}  // namespace zul::storage
