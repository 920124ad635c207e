insert into UmsatzArchiv (Jahr) values (2024)
