import Tarnivex.Themes

// A check box of the options section; its label wraps instead of being cut.
StyledCheckBox {}
