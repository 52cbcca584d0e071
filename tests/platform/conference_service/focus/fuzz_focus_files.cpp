// The focus's outside input: the members file, its state file and the
// parties' moderation requests, the same bytes read as each.
#include <cstdint>

#include "platform/conference_service/focus/focus_room.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray bytes(reinterpret_cast<const char*>(data), int(size));
  focus::Members members;
  focus::ParseMembers(bytes, &members);
  focus::State state;
  focus::ParseState(bytes, &state);
  focus::Room room(members, state);
  room.Join("demo1@localhost", "");
  room.Join("demo2@localhost", "");
  bool changed, stateChanged;
  room.Apply(members.owner, focus::ParseRequests(reinterpret_cast<const char*>(data), size), &changed,
             &stateChanged);
  room.Document(true, members.admitted);
  focus::StateJson(room.state());
  return 0;
}
