create table UmsatzArchiv (Jahr integer primary key, Umsatz decimal(18,2))
GO
insert into UmsatzArchiv (Jahr, Umsatz) values (2024, 0)
