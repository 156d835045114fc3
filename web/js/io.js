// Files: CSV export, the backup file and printed statements. Not built yet.
export {};
