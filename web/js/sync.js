// The sync client: keeps a signed-in device's books in step with the account
// server. Not built yet; nothing is signed in.
export {};
