#pragma once
// The end of a case that signed in a contact list: no contacts, no account
// and no presenter or contact hook left installed.

void resetContactState();
