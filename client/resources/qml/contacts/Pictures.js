// Pictures of the contact scenes: skin values with the client's own
// pictures behind them.

function pick(value, fallback) {
    return (value !== undefined && value !== null && String(value) !== "") ? String(value) : fallback
}

// The status ball of a presence number: 1 online, 2 away, 3 and 4 busy,
// everything else offline.
function statusImage(status) {
    if (status === 1)
        return pick(typeof url_roster_status_online !== "undefined" ? url_roster_status_online : "",
                    "qrc:/qml/images/roster/ico_ball_online.png")
    if (status === 2)
        return pick(typeof url_roster_status_away !== "undefined" ? url_roster_status_away : "",
                    "qrc:/qml/images/roster/ico_ball_away.png")
    if (status === 3 || status === 4)
        return pick(typeof url_roster_status_dnd !== "undefined" ? url_roster_status_dnd : "",
                    "qrc:/qml/images/roster/ico_ball_dnd.png")
    return pick(typeof url_roster_status_offline !== "undefined" ? url_roster_status_offline : "",
                "qrc:/qml/images/roster/ico_ball_offline.png")
}

function logo() {
    return pick(typeof url_logo !== "undefined" ? url_logo : "", "qrc:/qml/images/logo_mini.png")
}

function avatarFrame() {
    return pick(typeof url_chat_avatar_profile_frame !== "undefined" ? url_chat_avatar_profile_frame : "",
                "qrc:/qml/images/chat/frame_avatar_profile.png")
}

// "99+" above 99.
function badge(count) {
    return count > 99 ? "99+" : String(count)
}
