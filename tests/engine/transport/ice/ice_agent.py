# A controlling ICE agent that is not ours, driven by a test over stdin and
# stdout with one JSON object per line:
#   out {"ufrag", "pwd", "candidates": [{"host", "port"}]}
#   in  {"ufrag", "pwd", "host", "port"}    the other side's one candidate
#   out {"connected": true|false}
#   out {"received": [...]}                 after sending "count" datagrams
import asyncio
import json
import sys

import aioice


async def main():
    count = int(sys.argv[1]) if len(sys.argv) > 1 else 20
    conn = aioice.Connection(ice_controlling=True, use_ipv6=False)
    await conn.gather_candidates()
    print(json.dumps({
        "ufrag": conn.local_username,
        "pwd": conn.local_password,
        "candidates": [{"host": c.host, "port": c.port} for c in conn.local_candidates if c.transport == "udp"],
    }), flush=True)
    peer = json.loads(await asyncio.get_running_loop().run_in_executor(None, sys.stdin.readline))
    conn.remote_username = peer["ufrag"]
    conn.remote_password = peer["pwd"]
    await conn.add_remote_candidate(aioice.Candidate(
        foundation="peer1", component=1, transport="udp", priority=2130706431,
        host=peer["host"], port=peer["port"], type="host"))
    await conn.add_remote_candidate(None)
    try:
        await asyncio.wait_for(conn.connect(), 15)
    except Exception as error:
        print(json.dumps({"connected": False, "error": str(error)}), flush=True)
        return
    print(json.dumps({"connected": True}), flush=True)
    for i in range(count):
        await conn.send(b"from agent %d" % i)
    received = []
    try:
        while len(received) < count:
            data = await asyncio.wait_for(conn.recv(), 5)
            received.append(data.decode(errors="replace"))
    except Exception:
        pass
    print(json.dumps({"received": received}), flush=True)
    await conn.close()


asyncio.run(main())
