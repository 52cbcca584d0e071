#pragma once

// What a media channel drives of the adaptive rate search:
//   tArsReporter  - receiving side: OnPacketReceived / OnInfo for what
//                   arrives, OnTick from the send thread sends the reports
//                   through the channel's tiArsSender.
//   tArsTracker   - sending side: OnPacketSent for what leaves, OnArsPacket
//                   for the peer's reports, OnTick resolves each packet as
//                   confirmed, lost or unknown and hands it to the search.
//   tArsRegistry  - one search and rate group per group key: Attach the
//                   stream's profile (tArsVoiceProfile for audio), Step the
//                   entry with the engine clock; decisions reach the profile's
//                   owner through tiArsVoiceOwner.
//   tVideoArsClient - the channel video's side: the video ARS parameters,
//                   the video profile (tArsVideoProfile over the rate model
//                   tArsVideoModel) in its group while video runs; decisions
//                   reach the stage through tiArsVideoChannel.
//   tAutoFec      - OnPacket for each main media packet whose fate is known,
//                   OnTick for the FEC choice (data and parity counts).
// Traces: the reporter's and tracker's packet files, the tracker's packet
// timeline, the auto-FEC files and the registry's rate timelines.

#include "engine/media/core/ars/ars_group.h"
#include "engine/media/core/ars/ars_registry.h"
#include "engine/media/core/ars/ars_reporter.h"
#include "engine/media/core/ars/ars_search.h"
#include "engine/media/core/ars/ars_tracker.h"
#include "engine/media/core/ars/ars_video_client.h"
#include "engine/media/core/ars/auto_fec.h"
