-- Tables of a vellumtap database. The program creates whatever a file lacks from this text, built
-- into it, when it has something to record; by hand:
--   sqlite3 FILE < schema/vellumtap.sql
-- Running this file again on an existing database is harmless: every statement is
-- "IF NOT EXISTS". This text always declares the newest tables. A file's PRAGMA user_version says
-- which of the program's changes to existing tables it has had (0: none yet); the program makes
-- each change that a file lacks on its first use by a recording command, all in one transaction,
-- and keeps the old rows. This text never sets the version, so running it on an older file
-- leaves the changes to the program.
--
-- The indexes on date(log_datetime) are expression indexes: any other tool that opens the file
-- needs SQLite 3.20 or later.

-- One host's traffic for one period: a live reading, or a whole day stamped at 00:00:00.
-- in_mb and out_mb hold BYTES despite their names. There is no key: the writers keep the rule
-- of one row per host and day where it applies.
CREATE TABLE IF NOT EXISTS bandwidthusage (
  log_datetime TEXT,  -- local time, YYYY-MM-DD HH:MM:SS
  host TEXT,          -- address: IPv4 as listed, IPv6 as inet_ntop writes it (at most 45)
  in_mb REAL,         -- bytes received by the host
  out_mb REAL,        -- bytes sent by the host
  mac TEXT            -- the device's hardware address (table devices), else empty
);

-- Reports, purges and summaries select whole days with date(log_datetime) BETWEEN ...; SQLite
-- uses an index on that exact expression. The daily writers test "this host, this day" before
-- every insert, which the same index answers with its second column. Day first: a day's first
-- rows all fall at the index's end, a page or two instead of one page per host. Later readings
-- without daily rows still land beside each host's earlier rows of the day, one page per host.
-- Files made before keep their two older indexes until this is run on them.
DROP INDEX IF EXISTS bandwidthusage_day;
DROP INDEX IF EXISTS bandwidthusage_host_day;
CREATE INDEX IF NOT EXISTS bandwidthusage_day_host ON bandwidthusage (date(log_datetime), host);

-- The router's counters at each host's last stored live reading, with whose counters they are. A
-- reading stores the difference from these and replaces them in the same transaction; a counter
-- below its last value has been reset (a reboot, a firewall restart) and counts whole. Counters
-- read from another source than the host's last ones are unrelated to them: that reading stores
-- nothing for the host, and its counters replace the others. Kept in the key's own tree (WITHOUT
-- ROWID), so replacing a host's counters rewrites one small page in place. (Version 1: before,
-- the key was the host alone and there was no source.)
CREATE TABLE IF NOT EXISTS lastcounters (
  host TEXT NOT NULL COLLATE NOCASE,  -- as in bandwidthusage
  source TEXT NOT NULL DEFAULT '',    -- 'iptables' (IPv4) and 'ip6tables' (IPv6): the program's
                                      -- own iptables listing; 'nft': its nft listing; 'command':
                                      -- a user's get command; '': stored before sources were kept
  in_bytes INTEGER NOT NULL,          -- the incoming rule's byte counter
  out_bytes INTEGER NOT NULL,         -- the outgoing rule's byte counter
  PRIMARY KEY (host, source)
) WITHOUT ROWID;

-- The devices behind the router: one per hardware address (lower case, as ip and the DHCP leases
-- write it), named from the static hosts, then the DHCP leases, then the resolver. A hardware
-- address with the locally administered bit set (the second lowest bit of its first octet) is a
-- randomised one, which a phone may change: reports mark it.
CREATE TABLE IF NOT EXISTS devices (
  mac TEXT NOT NULL PRIMARY KEY,  -- "02:00:00:00:01:0a"
  name TEXT NOT NULL DEFAULT '',  -- empty while no source names it
  first_seen INTEGER NOT NULL,    -- Unix time of the first reading that saw it
  last_seen INTEGER NOT NULL      -- Unix time of the latest reading that saw it
);

-- Which device each address that a reading counted belongs to. An address seen without an
-- Ethernet header (a VPN or tun interface) has no hardware address: it is a device of its own,
-- with an empty mac and no_ethernet set.
CREATE TABLE IF NOT EXISTS deviceaddresses (
  address TEXT NOT NULL PRIMARY KEY COLLATE NOCASE,  -- as bandwidthusage.host
  family TEXT NOT NULL,                              -- 'ipv4' or 'ipv6'
  mac TEXT NOT NULL DEFAULT '',                      -- the device's, empty when none is known
  no_ethernet INTEGER NOT NULL DEFAULT 0,            -- 1: seen without an Ethernet header
  first_seen INTEGER NOT NULL,
  last_seen INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS deviceaddresses_mac ON deviceaddresses (mac);

-- One website (or combine key) looked up by one host on one day, with the latest query time.
CREATE TABLE IF NOT EXISTS dnsusage (
  timestamp TEXT,  -- latest query of the day, YYYY-MM-DD HH:MM:SS
  website TEXT,    -- queried name or combine key
  host TEXT,       -- source address of the query
  datestamp TEXT   -- the day, YYYY-MM-DD 00:00:00
);

CREATE INDEX IF NOT EXISTS dnsusage_website_host_day ON dnsusage (website, host, datestamp);
CREATE INDEX IF NOT EXISTS dnsusage_host_day ON dnsusage (host, datestamp);

-- Each host's bytes in each direction since vellumtap first counted it: every reading and import
-- adds to it, in the same transaction, exactly what it adds to bandwidthusage. Purges and
-- summaries leave it alone, so it only grows, as metrics counters must. When the program finds
-- it missing, or empty beside rows of bandwidthusage, it starts it from the sums of those rows.
CREATE TABLE IF NOT EXISTS lifetimetotals (
  host TEXT NOT NULL,
  direction TEXT NOT NULL CHECK (direction IN ('in', 'out')),
  bytes REAL NOT NULL,  -- bytes received (in) or sent (out) by the host
  last_reading INTEGER, -- Unix time of the latest reading or import that added to it
  PRIMARY KEY (host, direction)
) WITHOUT ROWID;
