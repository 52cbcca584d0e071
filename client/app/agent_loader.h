#pragma once
// Binding of the agent library and the one accessor of the agent object.

#include <QString>

class AgentApi;

// The agent object; null before bindAgentLibrary() succeeded.
AgentApi* agentApi();

// Installs the agent object (done by bindAgentLibrary; tests install a fake).
void setAgentApi(AgentApi* agent);

// File name of the agent library inside the program's folder.
QString agentLibraryPath(const QString& programDir);

// Loads programDir + "/libagent.so", resolves its entry point and stores the
// agent object. Failures are logged (and, where a user can see it, shown in
// a box); the caller then ends the program with exit code 0.
bool bindAgentLibrary(const QString& programDir);
