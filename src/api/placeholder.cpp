// Supplies one function that takes no input, touches no state and returns zero.
int sdkPlaceholder() { return 0; }
