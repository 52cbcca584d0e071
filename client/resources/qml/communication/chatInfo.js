// Unsent text and cursor position per chat address, for one chat panel.
var records = []

function updateChatInfo(jid, text, position) {
    for (var i = 0; i < records.length; ++i) {
        if (records[i].jid === jid) {
            records[i].text = text
            records[i].cursorPosition = position
            return
        }
    }
    records.push({ jid: jid, text: text, cursorPosition: position })
}

function getChatInfo(jid) {
    for (var i = 0; i < records.length; ++i)
        if (records[i].jid === jid) return records[i]
    return { jid: jid, text: "", cursorPosition: 0 }
}
