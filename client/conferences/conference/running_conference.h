#pragma once
// Gives the communication window the conferences it runs: the listed
// conference of a jid, the list it joins and the participants model.
// The program calls it once at start, beside the conference windows.

void installRunningConference();
