.pragma library
// Colours shared by every element; skin values override them where a scene passes them in.
var window = "#f4f6f9";
var frame = "#c9d1dc";
var title = "#2d5f93";
var titleText = "#ffffff";
var text = "#1f2a36";
var mutedText = "#5b6b7c";
var link = "#1f6fc5";
var button = "#2f7bd0";
var buttonPressed = "#22609f";
var buttonAlter = "#e3e8ee";
var buttonAlterPressed = "#cfd7e1";
var field = "#ffffff";
var fieldBorder = "#aeb9c6";
var fieldFocus = "#2f7bd0";
var disabled = "#9aa5b1";
var menu = "#ffffff";
var menuHover = "#dceafa";
var overlay = "#80ffffff";
