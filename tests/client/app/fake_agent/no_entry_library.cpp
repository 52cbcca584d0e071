// An agent library that loads but exports no entry point.
extern "C" __attribute__((visibility("default"))) int fakeAgentSomethingElse() { return 1; }
