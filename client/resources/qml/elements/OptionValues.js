.pragma library
// Stored flags come as bools, numbers or their texts.
function isOn(value) {
    return value === true || value === 1 || value === "1" || value === "true"
}
