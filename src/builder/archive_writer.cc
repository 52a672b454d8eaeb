// Placeholder until the archive writer lands.
